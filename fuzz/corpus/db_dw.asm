DB 1,2,3
DB "AB",0
DB 'A', -1, 300
DW 0x1234, 5
DB ""
