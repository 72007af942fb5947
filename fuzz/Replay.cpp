// Runs a fuzz target over saved inputs without libFuzzer, so that the normal build can
// replay them under ctest. Arguments are files or folders (searched recursively); folders
// that do not exist are skipped, and exit code 77 says that no input was found at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);
// What a target does once before its inputs, when it has anything to do (libFuzzer's hook).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* Argc, char*** Argv);

namespace {

void Replay(const std::filesystem::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::vector<std::uint8_t> Data(std::istreambuf_iterator<char>(In), {});
    LLVMFuzzerTestOneInput(Data.data(), Data.size());
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    int Count = 0;
    for (int I = 1; I < argc; ++I) {
        const fs::path Arg = argv[I];
        if (fs::is_directory(Arg)) {
            for (const auto& Entry : fs::recursive_directory_iterator(Arg))
                if (Entry.is_regular_file()) {
                    Replay(Entry.path());
                    ++Count;
                }
        } else if (fs::is_regular_file(Arg)) {
            Replay(Arg);
            ++Count;
        }
    }
    std::printf("Replayed %d inputs\n", Count);
    return Count == 0 ? 77 : 0;
}
