#include "driver/driver.h"

int main(int argc, char** argv) {
  DescriptorSink standard_error(2);
  return run_kestrel(std::vector<std::string>(argv + 1, argv + argc), standard_error);
}
