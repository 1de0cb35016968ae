; twice.asm includes itself twice: a binary tree of inclusions 64 levels deep.
%INCLUDE "twice.asm"
