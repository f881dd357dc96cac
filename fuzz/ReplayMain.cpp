// Runs a fuzz target without libFuzzer: every file given (or found in a
// folder given) goes through LLVMFuzzerTestOneInput once, and with
// --mutations N also N variants of it made by a fixed-seed mutator, so the
// targets' checks run in the ordinary sanitizer build.
//
//   replay_<target> [--mutations N] FILE|FOLDER...
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Present when a sanitizer runtime is linked in.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)());

namespace {

// xorshift64*: the same variants on every run, so a failure repeats.
struct TRandom
{
    uint64_t State;
    uint64_t Next()
    {
        State ^= State >> 12;
        State ^= State << 25;
        State ^= State >> 27;
        return State * 2685821657736338717ull;
    }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

std::string Mutate(std::string input, const std::vector<std::string> &all, TRandom &random)
{
    const int edits = 1 + static_cast<int>(random.Below(4));
    for (int i = 0; i < edits; ++i) {
        switch (random.Below(6)) {
        case 0: // flip a bit
            if (!input.empty())
                input[random.Below(input.size())] ^= static_cast<char>(1u << random.Below(8));
            break;
        case 1: // an interesting byte
            if (!input.empty())
                input[random.Below(input.size())] = "\r\n.=?_ :\"\0\xFF"[random.Below(11)];
            break;
        case 2: // cut a range out
            if (!input.empty()) {
                const size_t at = random.Below(input.size());
                input.erase(at, random.Below(input.size() - at + 1));
            }
            break;
        case 3: // repeat a range
            if (!input.empty() && input.size() < 4096) {
                const size_t at = random.Below(input.size());
                input.insert(at, input.substr(at, random.Below(64)));
            }
            break;
        case 4: { // splice in a piece of another input
            const std::string &other = all[random.Below(all.size())];
            if (!other.empty()) {
                const size_t from = random.Below(other.size());
                input.insert(random.Below(input.size() + 1), other.substr(from, random.Below(128)));
            }
            break;
        }
        default: // truncate
            input.resize(random.Below(input.size() + 1));
            break;
        }
    }
    return input;
}

std::string ReadFile(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The input under test, written to ./replay-crash when the run dies on it.
const std::string *Current = nullptr;

void SaveCurrent()
{
    if (!Current)
        return;
    if (std::FILE *file = std::fopen("replay-crash", "wb")) {
        std::fwrite(Current->data(), 1, Current->size(), file);
        std::fclose(file);
        std::fprintf(stderr, "the failing input is in ./replay-crash\n");
    }
    Current = nullptr;
}

void Run(const std::string &input)
{
    Current = &input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    Current = nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(SaveCurrent);
    std::signal(SIGABRT, [](int) { SaveCurrent(); });
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    long mutations = 0;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
            mutations = std::strtol(argv[++i], nullptr, 10);
        } else if (std::filesystem::is_directory(argv[i])) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(argv[i])) {
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
            }
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> inputs;
    for (const auto &path : paths) {
        inputs.push_back(ReadFile(path));
        // Named before it runs, so a failure says which file it was.
        std::fprintf(stderr, "%s\n", path.c_str());
        Run(inputs.back());
    }
    TRandom random{0x9E3779B97F4A7C15ull};
    for (long n = 0; n < mutations && !inputs.empty(); ++n) {
        const std::string variant = Mutate(inputs[random.Below(inputs.size())], inputs, random);
        Run(variant);
    }
    std::printf("%zu inputs and %ld variants passed\n", inputs.size(), inputs.empty() ? 0 : mutations);
    return 0;
}
