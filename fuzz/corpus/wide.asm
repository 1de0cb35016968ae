TIMES 200 DW $,$,$,$,$,$,$,$
DB 1
