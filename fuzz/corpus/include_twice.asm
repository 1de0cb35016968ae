DB 0
%INCLUDE "twice.asm"
DB 3
