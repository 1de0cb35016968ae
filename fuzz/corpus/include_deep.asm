%INCLUDE "deep.asm"
%INCLUDE "inc.asm"
