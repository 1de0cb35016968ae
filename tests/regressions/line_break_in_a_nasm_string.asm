 %strcat m`\n`
m