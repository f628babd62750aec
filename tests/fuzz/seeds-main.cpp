// Runs a fuzz target once on each file of the folders it is given, as
// libFuzzer runs it over a corpus, but with whatever compiler builds the
// tests: every committed seed is then a test of every build, not only of
// the fuzzing one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target may set itself up once first, as libFuzzer lets it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> seeds;
    std::error_code error;
    for (fs::directory_iterator at(argv[i], error), end; !error && at != end; at.increment(error))
      if (at->is_regular_file()) seeds.push_back(at->path());
    if (error) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
    std::sort(seeds.begin(), seeds.end());
    for (const fs::path& seed : seeds) {
      std::ifstream in(seed, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      if (in.bad()) {
        std::fprintf(stderr, "%s: unreadable\n", seed.c_str());
        return 1;
      }
      // A copy of the input's own length, as libFuzzer gives it, so that the
      // sanitizers see a read past its end.
      const auto data = std::make_unique<std::uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), data.get());
      // Named before it runs: a seed that crashes the target says which.
      std::fprintf(stderr, "%s\n", seed.c_str());
      const int result = LLVMFuzzerTestOneInput(data.get(), bytes.size());
      if (result != 0 && result != -1) {
        std::fprintf(stderr, "%s: the target returned %d\n", seed.c_str(), result);
        return 1;
      }
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no seeds to replay\n");
    return 1;
  }
  std::printf("%zu seeds replayed\n", replayed);
  return 0;
}
