; boot.asm - a boot sector that prints a line and halts.
;
; The BIOS loads the first sector of the boot disk at 0000:7C00 and jumps
; to it. Every character goes to the screen through the BIOS (INT 10h,
; AH=0Eh) and to the debug console port 0xE9, which emulators can capture.
;
; Build: ./build/kestrel examples/boot.asm -o boot.bin
; Run:   qemu-system-i386 -drive format=raw,file=boot.bin,if=floppy -debugcon stdio
;
        org 0x7C00

start:  cli
        xor ax, ax
        mov ds, ax              ; the text is addressed from segment 0
        mov ss, ax
        mov sp, 0x7C00          ; the stack grows down below this sector
        sti
        cld
        mov si, message
.next:  lodsb                   ; AL = next character, SI moves on
        or al, al
        jz .halt                ; the text ends with a zero byte
        mov dx, 0xE9
        out dx, al              ; debug console first: INT 10h may change AL
        mov ah, 0x0E            ; BIOS teletype output of AL
        mov bx, 0x0007          ; page 0, light grey
        int 0x10
        jmp .next
.halt:  cli                     ; with interrupts off, HLT sleeps for good
.stop:  hlt
        jmp .stop

message: db "Hello from the boot sector!", 13, 10, 0

        times 510-($-$$) db 0   ; fill the sector up to its last two bytes
        dw 0xAA55               ; the BIOS boots only a sector ending in 55 AA
