; powers.asm - a boot sector that prints a table of the powers of two.
;
; It uses the larger features of the language: local labels, %INCLUDE,
; INCBIN, %IF on a label given with -d, TIMES and ALIGN.
;
; Build: ./build/kestrel examples/powers.asm -o powers.bin -l powers.lst
; Build in hexadecimal: ./build/kestrel -dHEX=1 examples/powers.asm -o powers.bin
; Run:   qemu-system-i386 -drive format=raw,file=powers.bin,if=floppy -debugcon stdio
;
; %INCLUDE and INCBIN open their files relative to the current directory,
; so build from the top of the repository.

%ifndef HEX
HEX:    equ 0                   ; decimal, unless -dHEX=1 is given
%endif
COUNT:  equ 16                  ; entries in the table

        org 0x7C00

main:   cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov si, banner
        call puts
        mov si, table
        mov cx, COUNT
.entry: lodsw                   ; AX = the next power, SI moves on by 2
%if HEX
        call print_hex
%else
        call print_decimal
%endif
        mov al, ' '             ; a blank between entries,
        cmp cx, 1
        jne .gap
        mov al, 10              ; a line feed after the last one
.gap:   call putc
        loop .entry
        cli
.halt:  hlt
        jmp .halt

%include "examples/console.inc"

banner: incbin "examples/banner.txt"    ; the title with its line feed
rule:   times rule - banner - 1 db '='  ; underlines the title
        db 10, 0

        align 2                         ; the table of words starts even
table:  times COUNT dw 1 << (($ - table) / 2)   ; $ moves on in every repetition

        times 510-($-$$) db 0
        dw 0xAA55
