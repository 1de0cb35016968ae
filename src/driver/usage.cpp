/*
 * Holds the help and version texts as string literals, so both functions return views that need no
 * allocation and stay valid for the whole run.
 */
#include "driver/usage.h"

// The CMake project version, handed in by the build.
#ifndef KESTREL_VERSION
#error "KESTREL_VERSION must be defined by the build"
#endif

std::string_view help_text() {
  // The adjacent literals join into one string at compile time. The defaults and limits in it are
  // plain text, so a change to an option's behaviour has to be repeated here by hand.
  return "Usage: kestrel [options] input\n"
         "Assembles an 8086 source file, and the files it includes, into a flat binary.\n"
         "\n"
         "Options:\n"
         "  -f bin|com     output format: a binary at 0 (the default) or a DOS .COM program at 0x100\n"
         "  -o output      write the binary to output (required)\n"
         "  -l listing     also write a listing to listing\n"
         "  -dNAME=expr    define the label NAME before the source is read\n"
         "  -I dir         also look for %INCLUDE and INCBIN files in dir (also -Idir; repeatable)\n"
         "  -MD file       write a make rule for the output and the files it is made of to file\n"
         "  -MT target     the target of that rule (default: the output)\n"
         "  -Xgnu          messages as FILE:LINE: error: TEXT, the form editors read\n"
         "  -Wundefined    warn when DB, DW or EQU reads a label that is defined nowhere\n"
         "  -Wrange        warn when an 8-bit immediate or DB value lies outside -128..255\n"
         "  -Wall          all the warnings above\n"
         "  -Werror        warnings make the run fail\n"
         "  --syntax=nasm  read the source in NASM's language (--syntax=kestrel: the default)\n"
         "  --expansion-limit=N\n"
         "                 lines and substitutions NASM's macros and %rep may make in a pass (1000000)\n"
         "  -h, --help     print this help and stop\n"
         "  -v, --version  print the version and the licence and stop\n";
}

std::string_view version_text() {
  // KESTREL_VERSION has to expand to a string literal, quotes included, because it is joined with
  // the literals on either side: "1.0" gives "kestrel 1.0" and a line end, while a bare 1.0 would
  // not compile.
  return "kestrel " KESTREL_VERSION "\n"
         "MIT License: free to use, copy, change and pass on, without warranty (see LICENSE).\n";
}
