// Replay driver for fuzz targets in ordinary builds: runs every file of the
// corpus folders given as arguments, then a fixed series of pseudo-random
// inputs, through LLVMFuzzerTestOneInput. Sanitizer builds turn any fault
// into a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++files;
        }
    }
    std::mt19937 rng(20261213);
    std::vector<std::uint8_t> buf;
    for (int round = 0; round < 3000; ++round) {
        buf.resize(rng() % (round < 2000 ? 64 : 4096));
        for (auto& b : buf) {
            b = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu corpus files and 3000 random inputs\n", files);
    return 0;
}
