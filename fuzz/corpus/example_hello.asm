; hello.asm - a DOS .COM program that prints a line and exits.
;
; DOS loads a .COM program at offset 0x100 of its segment and points every
; segment register at that segment; -f com makes 0x100 the origin.
;
; Build: ./build/kestrel -f com examples/hello.asm -o hello.com -l hello.lst
;
        mov dx, message         ; DS:DX -> the text, which ends with '$'
        mov ah, 0x09            ; DOS: write a string to standard output
        int 0x21
        mov ax, 0x4C00          ; DOS: end the program with status 0
        int 0x21
;
message: db "Hello, world!", 13, 10, "$"
