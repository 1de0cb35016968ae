// Assembles a DOS .COM program held in memory and prints its bytes.
#include <kestrel/kestrel.h>

#include <cstdio>

int main() {
  kestrel::MemoryFiles files;
  files.set("hello.asm",
            "        mov dx, message\n"
            "        mov ah, 0x09\n"
            "        int 0x21\n"
            "        ret\n"
            "message: db \"Hello!$\"\n");

  kestrel::StringSink messages;  // diagnostics, as the executable writes them to standard error
  kestrel::StringSink printed;   // what the command line asks to be printed
  const int status = kestrel::run({"-f", "com", "hello.asm", "-o", "hello.com"}, files, messages, printed);
  if (status != 0) {
    std::fputs(messages.text.c_str(), stderr);
    return status;
  }
  for (unsigned char byte : *files.find("hello.com")) std::printf("%02X ", byte);
  std::printf("\n");
  return 0;
}
