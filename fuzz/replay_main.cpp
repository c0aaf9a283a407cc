// Runs a libFuzzer entry point over every file of the folders (or files) named on the command
// line, so the seed corpus and saved crash inputs are replayed as an ordinary test. A folder
// that holds no input, or a name that is neither folder nor file, fails the run: a replay of
// nothing would pass by accident.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
int RunFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  // The empty input is always worth a run.
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    int here = 0;
    if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) here += RunFile(entry.path());
    } else if (std::filesystem::is_regular_file(arg)) {
      here += RunFile(arg);
    }
    if (here == 0) {
      std::fprintf(stderr, "no input to replay in %s\n", argv[i]);
      return 1;
    }
    count += here;
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
