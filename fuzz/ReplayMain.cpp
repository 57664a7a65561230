// The fuzz targets' main in builds without libFuzzer: every file of the given
// corpus folders (and every file given itself) goes once through the target's
// entry point, so an input that once found a fault keeps being tried.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files named, folders by the files directly in them, in name order.
bool CollectInputs(int argc, char** argv, std::vector<fs::path>& inputs) {
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    if (fs::is_directory(argv[i], error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(argv[i], error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      if (error) {
        std::cerr << "cannot list " << argv[i] << ": " << error.message() << "\n";
        return false;
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else if (fs::is_regular_file(argv[i], error)) {
      inputs.emplace_back(argv[i]);
    } else {
      std::cerr << "no such file or folder: " << argv[i] << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  if (!CollectInputs(argc, argv, inputs)) return 2;
  // An empty corpus would pass without trying anything: a misnamed folder, not a success.
  if (inputs.empty()) {
    std::cerr << "usage: " << argv[0] << " CORPUS_FOLDER|FILE... (no inputs found)\n";
    return 2;
  }
  for (const fs::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::cerr << "cannot read " << path << "\n";
      return 2;
    }
    // An exact-size copy of its own, as libFuzzer gives, so that a read past the end is caught.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    std::cout << path.string() << std::endl;
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
  }
  std::cout << inputs.size() << " inputs replayed\n";
  return 0;
}
