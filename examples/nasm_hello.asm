; nasm_hello.asm - a DOS .COM program in NASM's language, for --syntax=nasm.
;
; Asks for a name, reads it through DOS (INT 21h, AH=0Ah) into a buffer in
; the .bss section and greets it. The code, its texts in .data and its buffer
; in .bss are written in any order; they are laid out as NASM lays out a flat
; binary: .text at 100h, .data after it, .bss after that, in no byte of the
; file.
;
; Build: ./build/kestrel --syntax=nasm examples/nasm_hello.asm -o nasm_hello.com
; Check: nasm -f bin examples/nasm_hello.asm -o nasm.com    (the same bytes)
; Run:   dosbox nasm_hello.com

        bits 16
        org 100h

MAX_NAME equ 40
CR       equ 0Dh

section .text
start   mov dx, question
        call write
        mov byte [line], MAX_NAME       ; what DOS may read, the CR included
        mov dx, line
        mov ah, 0Ah                     ; DOS: read a line into DS:DX
        int 21h
        mov bl, [line+1]                ; how many characters came
        xor bh, bh
        mov byte [line+2+bx], '$'       ; ends the name over its CR
        mov dx, greeting
        call write
        mov dx, line+2
        call write
        mov dx, farewell
        call write
        mov ax, 4C00h                   ; DOS: end the program with status 0
        int 21h

; write: writes the text at DS:DX, which ends with '$'.
write   mov ah, 09h
        int 21h
        ret

section .data
question db 'What is your name? $'
greeting db CR, 0Ah, "Hello, $"
farewell db `!\r\n$`

section .bss
line    resb 2 + MAX_NAME               ; size, count, then the characters
