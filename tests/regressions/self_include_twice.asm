; Includes itself twice: every level opens two more, 2^64 files in all
; unless reaching the nesting bound ends the inclusion.
%INCLUDE "main.asm"
%INCLUDE "main.asm"
