mov al, ';' ; load
db "C:\\", x
DB \'a'
