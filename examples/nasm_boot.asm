; nasm_boot.asm - a boot sector written in NASM's language, for --syntax=nasm.
;
; Prints a title and the first Fibonacci numbers, each in decimal, to the
; screen through the BIOS (INT 10h, AH=0Eh) and to the debug console port
; 0xE9, which emulators can capture; then halts. It uses what NASM programs
; are written with: labels without a colon, EQU, numbers such as 0Ah, quoted
; text, [es:di], the 80186's PUSHA and POPA, and a .bss section for its
; variables, which take addresses after the sector and no bytes in it.
;
; Build: ./build/kestrel --syntax=nasm examples/nasm_boot.asm -o boot.bin
; Check: nasm -f bin examples/nasm_boot.asm -o nasm.bin    (the same 512 bytes)
; Run:   qemu-system-i386 -drive format=raw,file=boot.bin,if=floppy -debugcon stdio

        [bits 16]
        [org 0x7C00]
        cpu 186

DEBUG_PORT equ 0E9h
COUNT      equ 12                       ; how many numbers

section .text
start   cli
        xor ax, ax
        mov ds, ax                      ; everything is addressed from segment 0
        mov es, ax
        mov ss, ax
        mov sp, 7C00h                   ; the stack grows down below this sector
        sti
        cld
        mov si, title
        call print
        mov word [fib], 1
        mov word [fib+2], 1
        mov cx, COUNT
.next   mov ax, [fib]
        call print_number
        mov al, ' '
        call putc
        mov ax, [fib]                   ; the next pair: (b, a + b)
        add ax, [fib+2]
        push word [fib+2]
        pop word [fib]
        mov [fib+2], ax
        loop .next
        mov si, line_end
        call print
        cli                             ; with interrupts off, HLT sleeps for good
.stop   hlt
        jmp .stop

; print: writes the zero-ended text at DS:SI.
print   lodsb
        or al, al
        jz .done
        call putc
        jmp print
.done   ret

; putc: writes AL to the debug console and to the screen; keeps every register.
putc    pusha
        mov dx, DEBUG_PORT
        out dx, al                      ; the console first: INT 10h may change AL
        mov ah, 0Eh
        mov bx, 0007h                   ; page 0, light grey
        int 10h
        popa
        ret

; print_number: writes AX in decimal, its digits built from the right.
print_number:
        pusha
        mov di, digits_end
        mov bx, 10
.divide xor dx, dx
        div bx                          ; AX = AX / 10, DX = the digit
        add dl, '0'
        dec di
        mov [es:di], dl
        test ax, ax
        jnz .divide
.put    mov al, [di]
        call putc
        inc di
        cmp di, digits_end
        jb .put
        popa
        ret

title    db 'Fibonacci, in NASM', 27h, 's language:', 0Dh, 0Ah, 0
line_end db `\r\n`, 0

        times 510-($-$$) db 0
        dw 0AA55h                       ; the BIOS boots only a sector that ends so

section .bss
fib        resw 2                       ; the pair of numbers
digits     resb 6
digits_end:
