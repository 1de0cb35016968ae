// What one input costs the fuzz target, without the chance of what a fuzz
// run finds: every file named runs through LLVMFuzzerTestOneInput, with the
// target's sanitizers and coverage, `rounds` times over, and the best time of
// each is kept. Prints the mean and the median of those times.
//
//   kestrel_input_cost ROUNDS FILE...

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string file_contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

double microseconds_of_one_run(const std::string& input) {
  const auto start = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (rounds < 1 || argc < 3) {
    std::fprintf(stderr, "usage: kestrel_input_cost ROUNDS FILE...\n");
    return 2;
  }
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) inputs.push_back(file_contents(argv[i]));
  std::vector<double> best(inputs.size(), 0);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const double time = microseconds_of_one_run(inputs[i]);
      if (round == 0 || time < best[i]) best[i] = time;
    }
  }
  double total = 0;
  for (double time : best) total += time;
  std::sort(best.begin(), best.end());
  std::printf("%zu inputs, best of %d runs each: mean %.1f us, median %.1f us\n", inputs.size(), rounds,
              total / static_cast<double>(inputs.size()), best[best.size() / 2]);
  return 0;
}
