DW (1 + 2
DW 1 +
DW 1 < 2
DW 'AB'
DW '
DW AX
