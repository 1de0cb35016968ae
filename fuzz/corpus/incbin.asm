INCBIN "data.bin"
INCBIN "empty.bin" x
INCBIN data.bin
INCBIN "dir"
INCBIN "missing.bin"
INCBIN "main.asm"
