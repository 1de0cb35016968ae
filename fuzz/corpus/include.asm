%include "inc.asm"
.after: DW .after
%INCLUDE inc.asm
%INCLUDE "empty.bin" x
%INCLUDE "missing.asm"
