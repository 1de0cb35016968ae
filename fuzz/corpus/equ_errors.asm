A:
A:
X: EQU 1 2
Y: EQU
:
