DB "abc
DB 1,
DB
DB "A" "B"
DW "AB"
