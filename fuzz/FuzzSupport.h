#pragma once

// Shared by the fuzz targets: a reader of the fuzzer's bytes, the check that
// stops a run when a property fails, and the chunking of a byte stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// A property that must hold for every input: stops the run loudly, so that
// libFuzzer keeps the input as a crash.
inline void Require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Takes values from the front of the fuzzer's input; what is left is the
// payload. Reading past the end gives zeros, so every input is usable.
class TFuzzInput
{
public:
    TFuzzInput(const uint8_t *data, size_t size) : Bytes(reinterpret_cast<const char *>(data), size) {}

    uint8_t Byte()
    {
        if (Bytes.empty())
            return 0;
        const auto value = static_cast<uint8_t>(Bytes.front());
        Bytes.remove_prefix(1);
        return value;
    }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value from low to high, both included.
    int32_t Range(int32_t low, int32_t high)
    {
        const uint32_t raw = static_cast<uint32_t>(Byte()) << 8 | Byte();
        const auto span = static_cast<uint32_t>(high - low) + 1;
        return low + static_cast<int32_t>(raw % span);
    }
    // The bytes before the first stop byte, or all that is left; the stop
    // byte is dropped.
    std::string_view Text(char stop)
    {
        const size_t end = Bytes.find(stop);
        const std::string_view text = Bytes.substr(0, end);
        Bytes.remove_prefix(end == std::string_view::npos ? Bytes.size() : end + 1);
        return text;
    }
    std::string_view Rest()
    {
        const std::string_view rest = Bytes;
        Bytes = {};
        return rest;
    }
    bool Empty() const { return Bytes.empty(); }

private:
    std::string_view Bytes;
};

// The stream cut into pieces of the sizes the input chose, used in turn;
// no sizes means the whole stream at once. A size byte of 0 stands for a
// piece larger than one receive of the connection, so that reads which
// leave bytes unread are covered too. The last of MaxChunks pieces takes
// what is left: thousands of one-byte reads find nothing a few hundred do
// not, and cost the fuzzer most of its time.
constexpr size_t MaxChunks = 256;

inline std::vector<std::string> CutIntoChunks(std::string_view stream, const std::vector<uint8_t> &sizes)
{
    std::vector<std::string> chunks;
    size_t turn = 0;
    while (!stream.empty()) {
        size_t size = stream.size();
        if (!sizes.empty() && chunks.size() + 1 < MaxChunks) {
            const uint8_t pick = sizes[turn++ % sizes.size()];
            size = pick == 0 ? 5000 : pick;
        }
        size = std::min(size, stream.size());
        chunks.emplace_back(stream.substr(0, size));
        stream.remove_prefix(size);
    }
    return chunks;
}

// The chunk sizes at the front of the input: a count (0 to 15), then that
// many sizes.
inline std::vector<uint8_t> TakeChunkSizes(TFuzzInput &input)
{
    std::vector<uint8_t> sizes(input.Byte() & 0x0F);
    for (uint8_t &size : sizes)
        size = input.Byte();
    return sizes;
}
