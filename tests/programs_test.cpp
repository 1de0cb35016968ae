// Complete programs: a boot sector, a DOS .COM program and a flat binary,
// checked byte for byte and, when nasm is installed, against nasm's output
// for an equivalent source written so that both must choose the same
// encodings (short and near jumps, sign-extended immediates, padding).
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace {

// Each program travels as one record holding its source, an equivalent NASM text, the expected
// image and any side files. A table of these records feeds two parameterized tests. One runs the
// assembler on the source in memory and then on disk, the other runs an installed nasm on the
// second text. Both compare with the same stored image, so neither result is taken as the
// reference for the other, and a change to a program must be made in both texts and in the bytes.
struct Program {
  const char* name;
  std::vector<std::string> args;  // besides input, output and listing
  std::string source;
  std::string nasm_source;
  std::string bytes;  // raw
  // Name and contents of each file the source includes; the default lets programs without any
  // leave the field out.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Program's namespace.
// Without it a failure would show the parameter as a dump of its object bytes.
void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

// DS is zeroed because MESSAGE is a full offset from segment 0. The last jump returns to HLT
// because interrupts are on and each one wakes the processor.
const std::string boot_sector_source = R"(; Boot sector: prints a line through the BIOS and halts.
        CPU 8086
        USE16
        ORG 0x7C00
START:  CLI
        XOR AX, AX
        MOV DS, AX
        MOV ES, AX
        MOV SS, AX
        MOV SP, 0x7C00
        STI
        CLD
        MOV SI, MESSAGE
.NEXT:  LODSB
        OR AL, AL
        JZ .HALT                ; forward: short in every pass
        MOV AH, 0x0E            ; teletype output
        MOV BX, 7
        INT 0x10
        JMP .NEXT
.HALT:  HLT
        JMP .HALT
MESSAGE: DB "Booting kestrel", 13, 10, 0
        TIMES 510-($-$$) DB 0
        DW 0xAA55
)";

const std::string boot_sector_nasm = R"(
        cpu 8086
        bits 16
        org 0x7C00
start:  cli
        xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov si, message
.next:  lodsb
        or al, al
        jz short .halt
        mov ah, 0x0E
        mov bx, 7
        int 0x10
        jmp short .next
.halt:  hlt
        jmp short .halt
message: db "Booting kestrel", 13, 10, 0
        times 510-($-$$) db 0
        dw 0xAA55
)";

// The code takes 34 (0x22) bytes, which puts MESSAGE at 0x7C22, the operand of BE. The text adds
// 17, and the 459 zeros are its terminator and 458 of padding: 34 + 17 + 459 = 510, then the two
// signature bytes, low byte first, make 512.
const std::string boot_sector_bytes =
    bytes_from_hex("FA 31 C0 8E D8 8E C0 8E D0 BC 00 7C FB FC BE 22 7C"
                   " AC 08 C0 74 09 B4 0E BB 07 00 CD 10 EB F2"
                   " F4 EB FD") +
    std::string("Booting kestrel\r\n") + std::string(459, '\0') + "\x55\xAA";

const std::string com_program_source = R"(; hello.com: three greetings and a farewell through DOS.
MAIN:   mov cx, 3
.again: mov dx, greeting
        call print
        loop .again
        mov dx, farewell
        call print
        mov ax, 0x4C00          ; terminate with status 0
        int 0x21
print:  push cx                 ; DOS may not keep CX
        mov ah, 9               ; print the string at DS:DX up to '$'
        int 0x21
        pop cx
        ret
greeting: db "Hello, world!", 13, 10, "$"
farewell: db "Bye", 13, 10, "$"
)";

// The origin is written out here, while the other source has no ORG and gets 0x100 from its "-f
// com" argument.
const std::string com_program_nasm = R"(
        cpu 8086
        org 0x100
main:   mov cx, 3
.again: mov dx, greeting
        call print
        loop .again
        mov dx, farewell
        call print
        mov ax, 0x4C00
        int 0x21
print:  push cx
        mov ah, 9
        int 0x21
        pop cx
        ret
greeting: db "Hello, world!", 13, 10, "$"
farewell: db "Bye", 13, 10, "$"
)";

// The code is 29 (0x1D) bytes long, so greeting lies at 0x100 + 0x1D = 0x11D and farewell 16 bytes
// on, at 0x12D. The first CALL ends at offset 9 and print starts at 22, hence the displacement 0D
// 00.
const std::string com_program_bytes =
    bytes_from_hex("B9 03 00 BA 1D 01 E8 0D 00 E2 F8 BA 2D 01 E8 05 00 B8 00 4C CD 21"
                   " 51 B4 09 CD 21 59 C3") +
    "Hello, world!\r\n$Bye\r\n$";

// The forward JMP is short in the first pass and near once MAIN is known,
// and ADD with an operand not yet defined takes the 81 form in the first
// pass and 83 afterwards, so labels move and the output pass is repeated.
const std::string flat_binary_source = R"(; A flat image loaded at 0x1000 that calls through a table.
        ORG 0x1000
START:  JMP MAIN
TABLE:  DW FIRST, SECOND
COUNT:  EQU ($ - TABLE) / 2
        ALIGN 16
BUFFER: TIMES 150 DB 0
MAIN:   MOV CX, COUNT
        MOV SI, TABLE
.NEXT:  LODSW
        PUSH CX
        CALL AX
        POP CX
        LOOP .NEXT
        HLT
FIRST:  MOV AL, [FLAG]
        INC AL
        MOV [FLAG], AL
        RET
SECOND: ADD WORD [TOTAL], 5
        MOV BX, LOGO
        MOV AL, [BX+2]
        RET
%IFDEF DEBUG
        INT3
%ENDIF
FLAG:   DB 0
TOTAL:  DW 0
LOGO:   INCBIN "logo.bin"
)";

// ALIGN pads a full step on an aligned address; the TIMES expression does
// the same relative to $$, which is aligned here.
const std::string flat_binary_nasm = R"(
        cpu 8086
        org 0x1000
start:  jmp near main
table:  dw first, second
count   equ ($ - table) / 2
        times 16 - ($ - $$) % 16 db 0x90
buffer: times 150 db 0
main:   mov cx, count
        mov si, table
.next:  lodsw
        push cx
        call ax
        pop cx
        loop .next
        hlt
first:  mov al, [flag]
        inc al
        mov [flag], al
        ret
second: add word [total], byte 5
        mov bx, logo
        mov al, [bx+2]
        ret
%ifdef DEBUG
        int3
%endif
flag:   db 0
total:  dw 0
logo:   incbin "logo.bin"
)";

// The carriage return, line feed, Ctrl-Z and NUL would be altered or end the data if INCBIN read
// the file as text. The NUL is appended separately, giving 8 bytes.
const std::string logo = std::string("LOGO\r\n\x1a", 7) + std::string(1, '\0');

// The jump and table fill 7 bytes, so ALIGN 16 adds 9 NOPs (0x90). With the 150-byte buffer MAIN
// falls at offset 166, which is 3 + 0xA3, too far for a short jump's limit of 127. FLAG, at offset
// 201, is 0x10C9.
const std::string flat_binary_bytes =
    bytes_from_hex("E9 A3 00 B4 10 BD 10") + std::string(9, '\x90') + std::string(150, '\0') +
    bytes_from_hex("B9 02 00 BE 03 10 AD 51 FF D0 59 E2 F9 F4"
                   " A0 C9 10 FE C0 A2 C9 10 C3"
                   " 83 06 CA 10 05 BB CC 10 8A 47 02 C3"
                   " 00 00 00") +
    logo;

// Copies the strings above when it is initialized, so it must stay below them: objects in one
// source file are initialized in order of definition.
const Program programs[] = {
    {.name = "BootSector", .args = {}, .source = boot_sector_source,
     .nasm_source = boot_sector_nasm, .bytes = boot_sector_bytes},
    {.name = "ComProgram", .args = {"-f", "com"}, .source = com_program_source,
     .nasm_source = com_program_nasm, .bytes = com_program_bytes},
    {.name = "FlatBinary", .args = {"-f", "bin"}, .source = flat_binary_source,
     .nasm_source = flat_binary_nasm, .bytes = flat_binary_bytes,
     .files = {{"logo.bin", logo}}},
};

class Programs : public ::testing::TestWithParam<Program> {};

// The bytes, in memory and on disk alike, and a listing whose total is their count.
TEST_P(Programs, AssembleToExpectedBytes) {
  const Program& program = GetParam();
  std::vector<std::string> command = program.args;
  command.insert(command.end(), {"a.asm", "-o", "a.bin", "-l", "program.lst"});
  Case c = {.name = program.name, .source = program.source, .command = command};
  for (const auto& [name, contents] : program.files) c.files.emplace_back(name, contents);
  const Outcome memory = run_case(c, Where::memory);
  ASSERT_EQ(memory.failure, "");
  EXPECT_EQ(memory.status, 0);
  EXPECT_EQ(memory.messages, "");
  // Stops here if the output is absent, since at() on the next line would throw.
  ASSERT_EQ(memory.left.count("a.bin"), 1u);
  // Compared as hex so that a mismatch prints readably.
  EXPECT_EQ(hex_bytes(memory.left.at("a.bin")), hex_bytes(program.bytes));
  ASSERT_EQ(memory.left.count("program.lst"), 1u);
  const std::string& listing = memory.left.at("program.lst");
  EXPECT_NE(listing.find(summary(static_cast<long long>(program.bytes.size()))), std::string::npos) << listing;
  // The disk run is held only to the memory run, which has already been checked against the
  // expected bytes.
  expect_agreement(memory, run_case(c, Where::disk));
}

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside TempDirTest's.
class ProgramsBesideNasm : public TempDirTest, public ::testing::WithParamInterface<Program> {};

TEST_P(ProgramsBesideNasm, NasmGivesTheSameBytes) {
  if (std::system("command -v nasm > /dev/null 2>&1") != 0) GTEST_SKIP() << "nasm is not installed";
  // Must come before nasm runs, as incbin opens logo.bin by its bare name.
  for (const auto& [name, contents] : GetParam().files) write_file(name, contents);
  write_file("nasm.asm", GetParam().nasm_source);
  // nasm's messages go to a log so that a failure can quote them.
  ASSERT_EQ(std::system("nasm -f bin nasm.asm -o nasm.bin > nasm.log 2>&1"), 0) << read_file("nasm.log");
  EXPECT_EQ(hex_bytes(read_file("nasm.bin")), hex_bytes(GetParam().bytes));
}

// Becomes the last part of the test's name, so each program's name must be unique and made of
// letters, digits or underscores.
std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Complete, Programs, ::testing::ValuesIn(programs), program_name);
INSTANTIATE_TEST_SUITE_P(Complete, ProgramsBesideNasm, ::testing::ValuesIn(programs), program_name);

}  // namespace
