/*
 * Turns a written table of 8086 operand and encoding patterns into lookup structures while the
 * assembler is compiled, and finds the rows of a mnemonic in them at run time. Each row is
 * compiled first; the mnemonics are then gathered into groups whose rows lie side by side in table
 * order, and hashed into slots. A lookup packs the word into a 64-bit key, goes from key to slot
 * to group, and compares keys once, so an unknown word ends at an empty group. The indices handed
 * out serve for the written and the compiled row alike.
 */
#include "encode/instruction_table.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/words.h"

namespace {

// The instruction table. The rows of one mnemonic are tried in this order and
// the first that fits wins, so the order decides between encodings: accumulator
// forms before general ones, sign-extended immediates (83) before byte (80)
// before word (81) forms, short jumps before near ones.
//
// Operand pattern: literal characters, and codes %r8 %r16 (register), %d8 %d16
// (register or memory), %db8 %dw16 (register, or memory with BYTE / WORD),
// %i8 %i16 (immediate), %s8 (signed byte immediate), %a8 %a16 (jump target),
// %f32 (segment:offset).
// Encoding pattern: xHH (a byte), value items %i8 %s8 %i16 %a8 %a16 %f32, and
// bit groups such as %d8%r8%d8 (ModR/M) or b01000%r16 (opcode plus register).
// Both are compiled with the assembler (encode/pattern.h): a malformed
// pattern, say "x90 b01x", stops the build with "call to non-constexpr
// function malformed_pattern", and a missing row fails the static_assert below.
constexpr InstructionPattern rows[] = {
    // mnem       operands      encoding                         row
    {"ADD",    "%d8,%r8",    "x00 %d8%r8%d8"              }, //   1
    {"ADD",    "%d16,%r16",  "x01 %d16%r16%d16"           }, //   2
    {"ADD",    "%r8,%d8",    "x02 %d8%r8%d8"              }, //   3
    {"ADD",    "%r16,%d16",  "x03 %d16%r16%d16"           }, //   4
    {"ADD",    "AL,%i8",     "x04 %i8"                    }, //   5
    {"ADD",    "AX,%i16",    "x05 %i16"                   }, //   6
    {"PUSH",   "ES",         "x06"                        }, //   7
    {"POP",    "ES",         "x07"                        }, //   8
    {"OR",     "%d8,%r8",    "x08 %d8%r8%d8"              }, //   9
    {"OR",     "%d16,%r16",  "x09 %d16%r16%d16"           }, //  10
    {"OR",     "%r8,%d8",    "x0a %d8%r8%d8"              }, //  11
    {"OR",     "%r16,%d16",  "x0b %d16%r16%d16"           }, //  12
    {"OR",     "AL,%i8",     "x0c %i8"                    }, //  13
    {"OR",     "AX,%i16",    "x0d %i16"                   }, //  14
    {"PUSH",   "CS",         "x0e"                        }, //  15
    {"ADC",    "%d8,%r8",    "x10 %d8%r8%d8"              }, //  16
    {"ADC",    "%d16,%r16",  "x11 %d16%r16%d16"           }, //  17
    {"ADC",    "%r8,%d8",    "x12 %d8%r8%d8"              }, //  18
    {"ADC",    "%r16,%d16",  "x13 %d16%r16%d16"           }, //  19
    {"ADC",    "AL,%i8",     "x14 %i8"                    }, //  20
    {"ADC",    "AX,%i16",    "x15 %i16"                   }, //  21
    {"PUSH",   "SS",         "x16"                        }, //  22
    {"POP",    "SS",         "x17"                        }, //  23
    {"SBB",    "%d8,%r8",    "x18 %d8%r8%d8"              }, //  24
    {"SBB",    "%d16,%r16",  "x19 %d16%r16%d16"           }, //  25
    {"SBB",    "%r8,%d8",    "x1a %d8%r8%d8"              }, //  26
    {"SBB",    "%r16,%d16",  "x1b %d16%r16%d16"           }, //  27
    {"SBB",    "AL,%i8",     "x1c %i8"                    }, //  28
    {"SBB",    "AX,%i16",    "x1d %i16"                   }, //  29
    {"PUSH",   "DS",         "x1e"                        }, //  30
    {"POP",    "DS",         "x1f"                        }, //  31
    {"AND",    "%d8,%r8",    "x20 %d8%r8%d8"              }, //  32
    {"AND",    "%d16,%r16",  "x21 %d16%r16%d16"           }, //  33
    {"AND",    "%r8,%d8",    "x22 %d8%r8%d8"              }, //  34
    {"AND",    "%r16,%d16",  "x23 %d16%r16%d16"           }, //  35
    {"AND",    "AL,%i8",     "x24 %i8"                    }, //  36
    {"AND",    "AX,%i16",    "x25 %i16"                   }, //  37
    {"ES",     "",           "x26"                        }, //  38
    {"DAA",    "",           "x27"                        }, //  39
    {"SUB",    "%d8,%r8",    "x28 %d8%r8%d8"              }, //  40
    {"SUB",    "%d16,%r16",  "x29 %d16%r16%d16"           }, //  41
    {"SUB",    "%r8,%d8",    "x2a %d8%r8%d8"              }, //  42
    {"SUB",    "%r16,%d16",  "x2b %d16%r16%d16"           }, //  43
    {"SUB",    "AL,%i8",     "x2c %i8"                    }, //  44
    {"SUB",    "AX,%i16",    "x2d %i16"                   }, //  45
    {"CS",     "",           "x2e"                        }, //  46
    {"DAS",    "",           "x2f"                        }, //  47
    {"XOR",    "%d8,%r8",    "x30 %d8%r8%d8"              }, //  48
    {"XOR",    "%d16,%r16",  "x31 %d16%r16%d16"           }, //  49
    {"XOR",    "%r8,%d8",    "x32 %d8%r8%d8"              }, //  50
    {"XOR",    "%r16,%d16",  "x33 %d16%r16%d16"           }, //  51
    {"XOR",    "AL,%i8",     "x34 %i8"                    }, //  52
    {"XOR",    "AX,%i16",    "x35 %i16"                   }, //  53
    {"SS",     "",           "x36"                        }, //  54
    {"AAA",    "",           "x37"                        }, //  55
    {"CMP",    "%d8,%r8",    "x38 %d8%r8%d8"              }, //  56
    {"CMP",    "%d16,%r16",  "x39 %d16%r16%d16"           }, //  57
    {"CMP",    "%r8,%d8",    "x3a %d8%r8%d8"              }, //  58
    {"CMP",    "%r16,%d16",  "x3b %d16%r16%d16"           }, //  59
    {"CMP",    "AL,%i8",     "x3c %i8"                    }, //  60
    {"CMP",    "AX,%i16",    "x3d %i16"                   }, //  61
    {"DS",     "",           "x3e"                        }, //  62
    {"AAS",    "",           "x3f"                        }, //  63
    {"INC",    "%r16",       "b01000%r16"                 }, //  64
    {"DEC",    "%r16",       "b01001%r16"                 }, //  65
    {"PUSH",   "%r16",       "b01010%r16"                 }, //  66
    {"POP",    "%r16",       "b01011%r16"                 }, //  67
    {"JO",     "%a8",        "x70 %a8"                    }, //  68
    {"JNO",    "%a8",        "x71 %a8"                    }, //  69
    {"JB",     "%a8",        "x72 %a8"                    }, //  70
    {"JC",     "%a8",        "x72 %a8"                    }, //  71
    {"JNB",    "%a8",        "x73 %a8"                    }, //  72
    {"JNC",    "%a8",        "x73 %a8"                    }, //  73
    {"JZ",     "%a8",        "x74 %a8"                    }, //  74
    {"JNZ",    "%a8",        "x75 %a8"                    }, //  75
    {"JE",     "%a8",        "x74 %a8"                    }, //  76
    {"JNE",    "%a8",        "x75 %a8"                    }, //  77
    {"JBE",    "%a8",        "x76 %a8"                    }, //  78
    {"JA",     "%a8",        "x77 %a8"                    }, //  79
    {"JS",     "%a8",        "x78 %a8"                    }, //  80
    {"JNS",    "%a8",        "x79 %a8"                    }, //  81
    {"JPE",    "%a8",        "x7a %a8"                    }, //  82
    {"JPO",    "%a8",        "x7b %a8"                    }, //  83
    {"JL",     "%a8",        "x7C %a8"                    }, //  84
    {"JGE",    "%a8",        "x7D %a8"                    }, //  85
    {"JLE",    "%a8",        "x7E %a8"                    }, //  86
    {"JG",     "%a8",        "x7F %a8"                    }, //  87
    {"ADD",    "%d16,%s8",   "x83 %d16000%d16 %s8"        }, //  88
    {"OR",     "%d16,%s8",   "x83 %d16001%d16 %s8"        }, //  89
    {"ADC",    "%d16,%s8",   "x83 %d16010%d16 %s8"        }, //  90
    {"SBB",    "%d16,%s8",   "x83 %d16011%d16 %s8"        }, //  91
    {"AND",    "%d16,%s8",   "x83 %d16100%d16 %s8"        }, //  92
    {"SUB",    "%d16,%s8",   "x83 %d16101%d16 %s8"        }, //  93
    {"XOR",    "%d16,%s8",   "x83 %d16110%d16 %s8"        }, //  94
    {"CMP",    "%d16,%s8",   "x83 %d16111%d16 %s8"        }, //  95
    {"ADD",    "%d8,%i8",    "x80 %d8000%d8 %i8"          }, //  96
    {"OR",     "%d8,%i8",    "x80 %d8001%d8 %i8"          }, //  97
    {"ADC",    "%d8,%i8",    "x80 %d8010%d8 %i8"          }, //  98
    {"SBB",    "%d8,%i8",    "x80 %d8011%d8 %i8"          }, //  99
    {"AND",    "%d8,%i8",    "x80 %d8100%d8 %i8"          }, // 100
    {"SUB",    "%d8,%i8",    "x80 %d8101%d8 %i8"          }, // 101
    {"XOR",    "%d8,%i8",    "x80 %d8110%d8 %i8"          }, // 102
    {"CMP",    "%d8,%i8",    "x80 %d8111%d8 %i8"          }, // 103
    {"ADD",    "%d16,%i16",  "x81 %d16000%d16 %i16"       }, // 104
    {"OR",     "%d16,%i16",  "x81 %d16001%d16 %i16"       }, // 105
    {"ADC",    "%d16,%i16",  "x81 %d16010%d16 %i16"       }, // 106
    {"SBB",    "%d16,%i16",  "x81 %d16011%d16 %i16"       }, // 107
    {"AND",    "%d16,%i16",  "x81 %d16100%d16 %i16"       }, // 108
    {"SUB",    "%d16,%i16",  "x81 %d16101%d16 %i16"       }, // 109
    {"XOR",    "%d16,%i16",  "x81 %d16110%d16 %i16"       }, // 110
    {"CMP",    "%d16,%i16",  "x81 %d16111%d16 %i16"       }, // 111
    {"TEST",   "%d8,%r8",    "x84 %d8%r8%d8"              }, // 112
    {"TEST",   "%r8,%d8",    "x84 %d8%r8%d8"              }, // 113
    {"TEST",   "%d16,%r16",  "x85 %d16%r16%d16"           }, // 114
    {"TEST",   "%r16,%d16",  "x85 %d16%r16%d16"           }, // 115
    {"MOV",    "AL,[%i16]",  "xa0 %i16"                   }, // 116
    {"MOV",    "AX,[%i16]",  "xa1 %i16"                   }, // 117
    {"MOV",    "[%i16],AL",  "xa2 %i16"                   }, // 118
    {"MOV",    "[%i16],AX",  "xa3 %i16"                   }, // 119
    {"MOV",    "%d8,%r8",    "x88 %d8%r8%d8"              }, // 120
    {"MOV",    "%d16,%r16",  "x89 %d16%r16%d16"           }, // 121
    {"MOV",    "%r8,%d8",    "x8a %d8%r8%d8"              }, // 122
    {"MOV",    "%r16,%d16",  "x8b %d16%r16%d16"           }, // 123
    {"MOV",    "%d16,ES",    "x8c %d16000%d16"            }, // 124
    {"MOV",    "%d16,CS",    "x8c %d16001%d16"            }, // 125
    {"MOV",    "%d16,SS",    "x8c %d16010%d16"            }, // 126
    {"MOV",    "%d16,DS",    "x8c %d16011%d16"            }, // 127
    {"LEA",    "%r16,%d16",  "x8d %d16%r16%d16"           }, // 128
    {"MOV",    "ES,%d16",    "x8e %d16000%d16"            }, // 129
    {"MOV",    "CS,%d16",    "x8e %d16001%d16"            }, // 130
    {"MOV",    "SS,%d16",    "x8e %d16010%d16"            }, // 131
    {"MOV",    "DS,%d16",    "x8e %d16011%d16"            }, // 132
    {"POP",    "%d16",       "x8f %d16000%d16"            }, // 133
    {"NOP",    "",           "x90"                        }, // 134
    {"XCHG",   "AX,%r16",    "b10010%r16"                 }, // 135
    {"XCHG",   "%r16,AX",    "b10010%r16"                 }, // 136
    {"XCHG",   "%d8,%r8",    "x86 %d8%r8%d8"              }, // 137
    {"XCHG",   "%r8,%d8",    "x86 %d8%r8%d8"              }, // 138
    {"XCHG",   "%d16,%r16",  "x87 %d16%r16%d16"           }, // 139
    {"XCHG",   "%r16,%d16",  "x87 %d16%r16%d16"           }, // 140
    {"CBW",    "",           "x98"                        }, // 141
    {"CWD",    "",           "x99"                        }, // 142
    {"WAIT",   "",           "x9b"                        }, // 143
    {"PUSHF",  "",           "x9c"                        }, // 144
    {"POPF",   "",           "x9d"                        }, // 145
    {"SAHF",   "",           "x9e"                        }, // 146
    {"LAHF",   "",           "x9f"                        }, // 147
    {"MOVSB",  "",           "xa4"                        }, // 148
    {"MOVSW",  "",           "xa5"                        }, // 149
    {"CMPSB",  "",           "xa6"                        }, // 150
    {"CMPSW",  "",           "xa7"                        }, // 151
    {"TEST",   "AL,%i8",     "xa8 %i8"                    }, // 152
    {"TEST",   "AX,%i16",    "xa9 %i16"                   }, // 153
    {"STOSB",  "",           "xaa"                        }, // 154
    {"STOSW",  "",           "xab"                        }, // 155
    {"LODSB",  "",           "xac"                        }, // 156
    {"LODSW",  "",           "xad"                        }, // 157
    {"SCASB",  "",           "xae"                        }, // 158
    {"SCASW",  "",           "xaf"                        }, // 159
    {"MOV",    "%r8,%i8",    "b10110%r8 %i8"              }, // 160
    {"MOV",    "%r16,%i16",  "b10111%r16 %i16"            }, // 161
    {"RET",    "%i16",       "xc2 %i16"                   }, // 162
    {"RET",    "",           "xc3"                        }, // 163
    {"LES",    "%r16,%d16",  "b11000100 %d16%r16%d16"     }, // 164
    {"LDS",    "%r16,%d16",  "b11000101 %d16%r16%d16"     }, // 165
    {"MOV",    "%db8,%i8",   "b11000110 %d8000%d8 %i8"    }, // 166
    {"MOV",    "%dw16,%i16", "b11000111 %d16000%d16 %i16" }, // 167
    {"RETF",   "%i16",       "xca %i16"                   }, // 168
    {"RETF",   "",           "xcb"                        }, // 169
    {"INT3",   "",           "xcc"                        }, // 170
    {"INT",    "%i8",        "xcd %i8"                    }, // 171
    {"INTO",   "",           "xce"                        }, // 172
    {"IRET",   "",           "xcf"                        }, // 173
    {"ROL",    "%d8,1",      "xd0 %d8000%d8"              }, // 174
    {"ROR",    "%d8,1",      "xd0 %d8001%d8"              }, // 175
    {"RCL",    "%d8,1",      "xd0 %d8010%d8"              }, // 176
    {"RCR",    "%d8,1",      "xd0 %d8011%d8"              }, // 177
    {"SHL",    "%d8,1",      "xd0 %d8100%d8"              }, // 178
    {"SHR",    "%d8,1",      "xd0 %d8101%d8"              }, // 179
    {"SAR",    "%d8,1",      "xd0 %d8111%d8"              }, // 180
    {"ROL",    "%d16,1",     "xd1 %d16000%d16"            }, // 181
    {"ROR",    "%d16,1",     "xd1 %d16001%d16"            }, // 182
    {"RCL",    "%d16,1",     "xd1 %d16010%d16"            }, // 183
    {"RCR",    "%d16,1",     "xd1 %d16011%d16"            }, // 184
    {"SHL",    "%d16,1",     "xd1 %d16100%d16"            }, // 185
    {"SHR",    "%d16,1",     "xd1 %d16101%d16"            }, // 186
    {"SAR",    "%d16,1",     "xd1 %d16111%d16"            }, // 187
    {"ROL",    "%d8,CL",     "xd2 %d8000%d8"              }, // 188
    {"ROR",    "%d8,CL",     "xd2 %d8001%d8"              }, // 189
    {"RCL",    "%d8,CL",     "xd2 %d8010%d8"              }, // 190
    {"RCR",    "%d8,CL",     "xd2 %d8011%d8"              }, // 191
    {"SHL",    "%d8,CL",     "xd2 %d8100%d8"              }, // 192
    {"SHR",    "%d8,CL",     "xd2 %d8101%d8"              }, // 193
    {"SAR",    "%d8,CL",     "xd2 %d8111%d8"              }, // 194
    {"ROL",    "%d16,CL",    "xd3 %d16000%d16"            }, // 195
    {"ROR",    "%d16,CL",    "xd3 %d16001%d16"            }, // 196
    {"RCL",    "%d16,CL",    "xd3 %d16010%d16"            }, // 197
    {"RCR",    "%d16,CL",    "xd3 %d16011%d16"            }, // 198
    {"SHL",    "%d16,CL",    "xd3 %d16100%d16"            }, // 199
    {"SHR",    "%d16,CL",    "xd3 %d16101%d16"            }, // 200
    {"SAR",    "%d16,CL",    "xd3 %d16111%d16"            }, // 201
    {"AAM",    "",           "xd4 x0a"                    }, // 202
    {"AAD",    "",           "xd5 x0a"                    }, // 203
    {"XLAT",   "",           "xd7"                        }, // 204
    {"LOOPNZ", "%a8",        "xe0 %a8"                    }, // 205
    {"LOOPNE", "%a8",        "xe0 %a8"                    }, // 206
    {"LOOPZ",  "%a8",        "xe1 %a8"                    }, // 207
    {"LOOPE",  "%a8",        "xe1 %a8"                    }, // 208
    {"LOOP",   "%a8",        "xe2 %a8"                    }, // 209
    {"JCXZ",   "%a8",        "xe3 %a8"                    }, // 210
    {"IN",     "AL,DX",      "xec"                        }, // 211
    {"IN",     "AX,DX",      "xed"                        }, // 212
    {"OUT",    "DX,AL",      "xee"                        }, // 213
    {"OUT",    "DX,AX",      "xef"                        }, // 214
    {"IN",     "AL,%i8",     "xe4 %i8"                    }, // 215
    {"IN",     "AX,%i8",     "xe5 %i8"                    }, // 216
    {"OUT",    "%i8,AL",     "xe6 %i8"                    }, // 217
    {"OUT",    "%i8,AX",     "xe7 %i8"                    }, // 218
    {"CALL",   "FAR %d16",   "xff %d16011%d16"            }, // 219
    {"JMP",    "FAR %d16",   "xff %d16101%d16"            }, // 220
    {"CALL",   "%f32",       "x9a %f32"                   }, // 221
    {"JMP",    "%f32",       "xea %f32"                   }, // 222
    {"CALL",   "%d16",       "xff %d16010%d16"            }, // 223
    {"JMP",    "%d16",       "xff %d16100%d16"            }, // 224
    {"JMP",    "%a8",        "xeb %a8"                    }, // 225
    {"JMP",    "%a16",       "xe9 %a16"                   }, // 226
    {"CALL",   "%a16",       "xe8 %a16"                   }, // 227
    {"LOCK",   "",           "xf0"                        }, // 228
    {"REPNZ",  "",           "xf2"                        }, // 229
    {"REPNE",  "",           "xf2"                        }, // 230
    {"REPZ",   "",           "xf3"                        }, // 231
    {"REPE",   "",           "xf3"                        }, // 232
    {"REP",    "",           "xf3"                        }, // 233
    {"HLT",    "",           "xf4"                        }, // 234
    {"CMC",    "",           "xf5"                        }, // 235
    {"TEST",   "%db8,%i8",   "xf6 %d8000%d8 %i8"          }, // 236
    {"NOT",    "%db8",       "xf6 %d8010%d8"              }, // 237
    {"NEG",    "%db8",       "xf6 %d8011%d8"              }, // 238
    {"MUL",    "%db8",       "xf6 %d8100%d8"              }, // 239
    {"IMUL",   "%db8",       "xf6 %d8101%d8"              }, // 240
    {"DIV",    "%db8",       "xf6 %d8110%d8"              }, // 241
    {"IDIV",   "%db8",       "xf6 %d8111%d8"              }, // 242
    {"TEST",   "%dw16,%i16", "xf7 %d8000%d8 %i16"         }, // 243
    {"NOT",    "%dw16",      "xf7 %d8010%d8"              }, // 244
    {"NEG",    "%dw16",      "xf7 %d8011%d8"              }, // 245
    {"MUL",    "%dw16",      "xf7 %d8100%d8"              }, // 246
    {"IMUL",   "%dw16",      "xf7 %d8101%d8"              }, // 247
    {"DIV",    "%dw16",      "xf7 %d8110%d8"              }, // 248
    {"IDIV",   "%dw16",      "xf7 %d8111%d8"              }, // 249
    {"CLC",    "",           "xf8"                        }, // 250
    {"STC",    "",           "xf9"                        }, // 251
    {"CLI",    "",           "xfa"                        }, // 252
    {"STI",    "",           "xfb"                        }, // 253
    {"CLD",    "",           "xfc"                        }, // 254
    {"STD",    "",           "xfd"                        }, // 255
    {"INC",    "%db8",       "xfe %d8000%d8"              }, // 256
    {"DEC",    "%db8",       "xfe %d8001%d8"              }, // 257
    {"INC",    "%dw16",      "xff %d16000%d16"            }, // 258
    {"DEC",    "%dw16",      "xff %d16001%d16"            }, // 259
    {"PUSH",   "%d16",       "xff %d16110%d16"            }, // 260
};

// The length of `rows` follows from its initialiser, while instruction_count sizes the arrays
// below and bounds their loops, so the two have to change together. The numbers beside the rows
// start at 1 and the indices at 0: the row marked 88 is rows[87].
static_assert(std::size(rows) == instruction_count, "a row is missing from the instruction table, or one too many");

// Every row compiled; a malformed row fails the build here.
constexpr std::array<CompiledRow, instruction_count> compiled_rows = [] {
  std::array<CompiledRow, instruction_count> compiled{};
  for (int row = 0; row < instruction_count; ++row) {
    // The result keeps the index of its source, so one row number reaches both the written
    // patterns and their compiled form.
    compiled[row] = pattern::compile_row(rows[row].operand_pattern, rows[row].encoding_pattern);
  }
  return compiled;
}();

// Every mnemonic fits in eight bytes, so a word is looked up as one 64-bit
// key: its bytes, the first lowest; 0 for a word of any other length.
constexpr std::uint64_t key_of(std::string_view text) {
  // A mnemonic holds no zero byte, so its key is never 0 and 0 is free to mean "no such word". A
  // longer word must not be cut to eight bytes, or it could pass for a mnemonic that it merely
  // begins with.
  if (text.empty() || text.size() > 8) return 0;
  std::uint64_t key = 0;
  // "ADD" is the bytes 41 44 44 in hexadecimal and gives 0x444441. The cast to unsigned char keeps
  // a byte above 127 from being sign-extended over the bytes beside it, and the widening comes
  // before the shift because the last byte may move up by 56 bits.
  for (std::size_t i = 0; i < text.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(text[i])} << 8 * i;
  return key;
}

// The bytes of a word of `size` bytes, up to twice Word's width, from two
// loads of Word that overlap where the word is shorter.
template <typename Word>
std::uint64_t overlapping_loads(const char* p, std::size_t size) {
  // `size` must lie between the width of Word and twice that width: below it the second load would
  // start before the word, and above it bytes in the middle would be missed.
  Word low = 0;
  Word high = 0;
  std::memcpy(&low, p, sizeof low);
  // This load ends exactly at the word's last byte, so nothing past the word is read.
  std::memcpy(&high, p + size - sizeof high, sizeof high);
  // The shift puts the second load back at its own offset, where the shared bytes meet equal bytes
  // and the OR leaves them as they are. "ADD" in two-byte loads: 0x4441 | 0x4444 << 8 = 0x444441,
  // the same as key_of. Without the widening, a shift by 32 for an eight-byte word would be
  // undefined.
  return low | std::uint64_t{high} << 8 * (size - sizeof high);
}

// key_of at run time, on a host that keeps the lowest byte first.
std::uint64_t word_key(std::string_view text) {
  const std::size_t size = text.size();
  // The loads below yield the first byte lowest only on a little-endian host; elsewhere the byte
  // loop has to build the key, or it would differ from the keys stored in the index.
  if constexpr (std::endian::native != std::endian::little) return key_of(text);
  // One comparison refuses both ends: for an empty word the unsigned subtraction wraps to the
  // largest value, and nine bytes or more give at least 8.
  if (size - 1 >= 8) return 0;
  // Four to eight bytes, the range two four-byte loads can cover.
  if (size >= 4) return overlapping_loads<std::uint32_t>(text.data(), size);
  // Two or three bytes; the tests run from the longest down, so a single byte is all that remains
  // below.
  if (size >= 2) return overlapping_loads<std::uint16_t>(text.data(), size);
  return static_cast<unsigned char>(text[0]);
}

// The number of mnemonics, each counted at its first row; by their keys,
// which keeps the count within what every compiler evaluates at compile time.
constexpr std::size_t mnemonic_count = [] {
  std::array<std::uint64_t, instruction_count> keys{};
  // Keys stand in for the names, so two mnemonics longer than eight characters would both be 0 and
  // count as one; the building of the index stops on such a key.
  for (std::size_t row = 0; row < instruction_count; ++row) keys[row] = key_of(rows[row].mnemonic);
  std::size_t count = 0;
  for (std::size_t row = 0; row < instruction_count; ++row) {
    // The search needs no bound, since it stops at the row itself at the latest. The first ADD row
    // finds itself and is counted; the second finds index 0 and is not.
    std::size_t earlier = 0;
    while (keys[earlier] != keys[row]) ++earlier;
    if (earlier == row) ++count;
  }
  return count;
}();

// The group numbers run from 0 to mnemonic_count - 1, and mnemonic_count itself marks an empty
// slot, so that value has to fit in the byte as well.
static_assert(mnemonic_count < 255, "a slot holds a group number in one byte");

// The mnemonics are hashed into slots by a multiplier chosen while the
// assembler is compiled so that no two share a slot: a lookup is one
// multiplication and one comparison.
constexpr int slot_bits = 11;
// 2048 slots of one byte each. More bits make a multiplier without collisions easier to find, at
// the price of a larger table.
constexpr std::size_t slot_count = std::size_t{1} << slot_bits;

// The product wraps modulo 2^64 and its top 11 bits are kept, so the result lies in 0..2047 and
// can index `slots` unchecked. The top bits are used because the key's low and high bytes can both
// reach them; the low bits of a product depend on the low bits of the key alone.
constexpr std::size_t slot_of(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((key * multiplier) >> (64 - slot_bits));
}

// The rows of one mnemonic that a lone value can end in (encode/shape.h).
constexpr LoneValueRows lone_value_rows(std::span<const CompiledRow* const> compiled) {
  // Walks the rows in the order they are tried, and gives a list only if it can be followed to a
  // row that takes the value. A list that is not empty therefore ends in such a row, with the rows
  // that may come before it in table order.
  LoneValueRows lone;
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    const LoneValueRole role = lone_value_role(*compiled[i]);
    // A row that refuses a lone value cannot be the result, so leaving it out does not change
    // which row wins.
    if (role == LoneValueRole::refuses) continue;
    // A row of unknown role, or one more than the list can hold, makes the whole answer
    // incomplete, so the rows gathered so far are dropped too rather than returned as a partial
    // list.
    if (role == LoneValueRole::unknown || lone.count == LoneValueRows::capacity) return {};
    // The position is counted within the group, not within the table; it fits in a byte because a
    // group is held to 32 rows.
    lone.rows[lone.count++] = static_cast<std::uint8_t>(i);
    // Nothing after a row that takes the value can win, so later rows are not looked at, not even
    // those of unknown role.
    if (role == LoneValueRole::takes) return lone;
  }
  // The rows ran out before one was sure to take the value, so the candidates found on the way are
  // not reported.
  return {};
}

// Row indices grouped by mnemonic, each group in table order, and beside
// them the compiled rows and their register slots, and, per group, which of
// its rows each lead admits and which a lone value can end in.
struct MnemonicIndex {
  // One mnemonic's share of the index. `first` and `count` mark the same stretch in `rows`,
  // `compiled` and `registers`, and bit n of an admitted mask, like the number n in `lone_value`,
  // means the nth row of that stretch.
  struct Group {
    std::uint64_t key = 0;
    std::uint16_t first = 0;  // of the group in `rows`
    std::uint16_t count = 0;
    AdmittedRows admitted;
    LoneValueRows lone_value;
  };
  // Has to be the multiplier that `slots` was filled with; a lookup with another one would land in
  // unrelated slots.
  std::uint64_t multiplier = 0;
  std::array<std::uint8_t, slot_count> slots{};  // a group's number; mnemonic_count where none
  std::array<Group, mnemonic_count + 1> groups{};  // the last one empty, with key 0
  // Parallel to the two arrays below: entry i of all three describes the same row, here by its
  // index in the table.
  std::array<std::uint16_t, instruction_count> rows{};
  std::array<const CompiledRow*, instruction_count> compiled{};
  std::array<RowRegisters, instruction_count> registers{};
};

// Built in four steps that depend on each other: count the rows of each mnemonic, find a
// multiplier for the keys, give every group its stretch of the arrays, then go through the table
// again and fill the stretches. The lone-value lists come last, since they need whole groups.
constexpr MnemonicIndex mnemonic_index = [] {
  MnemonicIndex index;
  // Every slot starts out at the empty group, so a slot that no mnemonic claims leads to key 0 and
  // no rows.
  index.slots.fill(static_cast<std::uint8_t>(mnemonic_count));
  std::size_t group_count = 0;
  for (const InstructionPattern& row : rows) {
    const std::uint64_t key = key_of(row.mnemonic);
    // malformed_pattern is not constexpr, so reaching it here stops the build. An empty mnemonic
    // also has key 0 and stops here as well.
    if (key == 0) pattern::malformed_pattern("a mnemonic of more than eight characters");
    std::size_t group = 0;
    while (group < group_count && index.groups[group].key != key) ++group;
    // Groups are numbered as their mnemonics first appear: ADD is 0, PUSH 1, POP 2, OR 3. The rows
    // of a mnemonic may be scattered, as those of ADD are, and still join one group.
    if (group == group_count) index.groups[group_count++].key = key;
    // The admitted masks below hold one bit a row, set with 1u << count, and a 33rd row would
    // shift by 32. MOV has 20 rows.
    if (++index.groups[group].count > 32) pattern::malformed_pattern("a mnemonic of more than 32 rows");
  }
  // A multiplier under which the groups' slots differ.
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;; multiplier += 0x2545F4914F6CDD1EULL) {
    // Declared inside the loop so that each multiplier starts with all slots free.
    std::array<bool, slot_count> taken{};
    bool distinct = true;
    for (std::size_t group = 0; group < mnemonic_count; ++group) {
      bool& slot = taken[slot_of(index.groups[group].key, multiplier)];
      // The slot is read before it is marked. In the other order every key would collide with
      // itself and no multiplier would pass.
      distinct = distinct && !slot;
      slot = true;
    }
    if (!distinct) continue;
    index.multiplier = multiplier;
    break;
  }
  // Running total of the rows placed so far. ADD has 9 rows and PUSH 6, so ADD starts at 0, PUSH
  // at 9 and POP at 15.
  std::uint16_t next = 0;
  for (std::size_t group = 0; group < mnemonic_count; ++group) {
    // No group overwrites another here, because the multiplier was accepted only once all their
    // slots differed.
    index.slots[slot_of(index.groups[group].key, index.multiplier)] = static_cast<std::uint8_t>(group);
    index.groups[group].first = next;
    next = static_cast<std::uint16_t>(next + index.groups[group].count);
    // The count has served to set the next group's start; from here it is the fill position, and
    // the loop below brings it back to the same number.
    index.groups[group].count = 0;
  }
  // Going through the table from the top keeps each group in table order, on which the choice
  // between encodings rests.
  for (std::uint16_t row = 0; row < instruction_count; ++row) {
    const std::uint64_t key = key_of(rows[row].mnemonic);
    // No key comparison is needed, unlike in a lookup: every key here comes from the table and has
    // its own slot.
    MnemonicIndex::Group& group = index.groups[index.slots[slot_of(key, index.multiplier)]];
    const RowShape shape = row_shape(compiled_rows[row].operands());
    for (std::size_t lead = 0; lead < lead_count; ++lead) {
      // Sets this row's bit in the mask of every lead its first operand admits, so that one mask
      // gives all candidate rows for a lead. The third row of a group has count 2 at this point
      // and sets bit 2, value 4.
      if ((shape.first & lead_set(static_cast<Lead>(lead))) != 0) group.admitted.first[lead] |= 1u << group.count;
      // The second operand has masks of its own; a row is a candidate for two leads only when its
      // bit is set in both.
      if ((shape.second & lead_set(static_cast<Lead>(lead))) != 0) group.admitted.second[lead] |= 1u << group.count;
    }
    // Points into compiled_rows, which has static storage, so the pointer is a constant and holds
    // for the whole run.
    index.compiled[group.first + group.count] = &compiled_rows[row];
    index.registers[group.first + group.count] = row_registers(compiled_rows[row].operands());
    // The increment belongs to the last use of the count: the masks and the two arrays above need
    // the position of this row, not of the next.
    index.rows[group.first + group.count++] = row;
  }
  // A second pass, as both the last row and the lone-value list can be told only when a group is
  // complete. The empty group at the end is left out, having no last row.
  for (std::size_t number = 0; number < mnemonic_count; ++number) {
    MnemonicIndex::Group& group = index.groups[number];
    // A failed match leaves what its last row left, which the matcher finds
    // again for a row passed by after a memory operand by reading that
    // operand as a register-or-memory code would (encode/matcher.cpp).
    if (shape::begins_with_direct_address(index.compiled[group.first + group.count - 1]->operands())) {
      pattern::malformed_pattern("a mnemonic whose last row begins with a direct address written out");
    }
    // The span covers just this group, so the positions in the list start at 0 for its first row.
    group.lone_value = lone_value_rows(std::span(index.compiled.data() + group.first, group.count));
  }
  return index;
}();

// Each group as mnemonic_rows gives it, in the index's order.
constexpr std::array<MnemonicRows, mnemonic_count + 1> mnemonic_groups = [] {
  std::array<MnemonicRows, mnemonic_count + 1> groups{};
  // Runs to mnemonic_count inclusive, so that the empty group gets an entry too and a failed
  // lookup can return a reference like any other.
  for (std::size_t number = 0; number <= mnemonic_count; ++number) {
    const MnemonicIndex::Group& group = mnemonic_index.groups[number];
    // These are views into mnemonic_index, not copies. For the empty group, first and count are
    // both 0: the span is empty, and the two pointers, though not null, must not be read through.
    groups[number] = {std::span<const std::uint16_t>(mnemonic_index.rows.data() + group.first, group.count),
                      mnemonic_index.compiled.data() + group.first, mnemonic_index.registers.data() + group.first,
                      &group.admitted, &group.lone_value};
  }
  return groups;
}();

}  // namespace

// The span covers static data in table order, so its indices are the row numbers that the lookups
// below return.
std::span<const InstructionPattern> instruction_table() { return rows; }

// `row` must be below instruction_count, as the indices from a lookup are; the access is not
// checked.
const CompiledRow& compiled_row(std::uint16_t row) { return compiled_rows[row]; }

namespace {

// The slot is always in range, but words that are no mnemonics also land in slots, so the group's
// key decides. In an unclaimed slot the empty group's key 0 differs from the word's key. Key 0
// itself finds either a mnemonic whose key differs or the empty group, and both ways give no rows.
const MnemonicRows& rows_of_key(std::uint64_t key) {
  const std::size_t number = mnemonic_index.slots[slot_of(key, mnemonic_index.multiplier)];
  return mnemonic_groups[mnemonic_index.groups[number].key == key ? number : mnemonic_count];
}

}  // namespace

// The match is exact on bytes and the table is in upper case, so "add" finds nothing unless the
// caller has raised it. The reference is to static data and stays valid.
const MnemonicRows& mnemonic_rows(std::string_view word) {
  if constexpr (std::endian::native != std::endian::little) return rows_of_key(key_of(word));
  // The word's first eight bytes are readable, and on this host their load is the key, once cut to the word.
  std::uint64_t bytes = 0;
  // Copies eight bytes whatever the word's length, so a short word at the very end of a buffer
  // needs readable bytes behind it. memcpy makes the load valid at any alignment.
  std::memcpy(&bytes, word.data(), sizeof bytes);
  // The bytes behind the word have to go before the comparison: "JZ" followed by other text must
  // become 0x5A4A, or it would match no key. An empty word wraps in the subtraction and gets key
  // 0, like one of more than eight bytes.
  return rows_of_key(word.size() - 1 < 8 ? bytes & first_bytes(word.size()) : 0);
}

// Goes through word_key, which reads only the bytes of the name itself, so unlike mnemonic_rows it
// can be given a view with nothing readable after it. An unknown name gives an empty span.
std::span<const std::uint16_t> rows_of(std::string_view mnemonic) { return rows_of_key(word_key(mnemonic)).rows; }
