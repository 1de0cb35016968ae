#include <cstdio>
#include <iostream>

#include "driver/driver.h"

int main(int argc, char** argv) {
  static char error_buffer[1 << 14];
  std::setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer);
  std::cerr.unsetf(std::ios::unitbuf);
  int status = run_kestrel(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
  std::cerr.flush();
  std::fflush(stderr);
  return status;
}
