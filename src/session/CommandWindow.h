#pragma once

#include <cstddef>
#include <vector>

// How many commands of a run are out and not yet answered. One at a time
// without pipelining; with it, up to a number of commands and of bytes, so
// that neither side's buffers fill while the answers are read in order.
class TCommandWindow
{
public:
    // A TOP answer is a whole header: 64 in flight fill a 50 ms round trip
    // at over 1,000 answers a second while what waits in the socket buffers
    // stays a few hundred KiB. A DELE answer is one short line, so a run of
    // thousands needs many more in flight to pass in a couple of round
    // trips a thousand.
    static constexpr int MaxTopCommands = 64;
    static constexpr size_t MaxTopBytes = 4096;
    static constexpr int MaxDeleCommands = 512;
    static constexpr size_t MaxDeleBytes = 8192;

    void Start(int maxCommands, size_t maxBytes)
    {
        MaxCommands = maxCommands;
        MaxBytes = maxBytes;
        Sizes.assign(static_cast<size_t>(maxCommands), 0);
        SentCount = 0;
        Outstanding = 0;
        OutstandingBytes = 0;
    }
    bool MaySend(bool pipelining) const
    {
        if (!pipelining)
            return Outstanding == 0;
        return Outstanding < MaxCommands && OutstandingBytes < MaxBytes;
    }
    void Add(size_t bytes)
    {
        Sizes[static_cast<size_t>(SentCount % MaxCommands)] = bytes;
        ++SentCount;
        ++Outstanding;
        OutstandingBytes += bytes;
    }
    void Answered()
    {
        if (Outstanding == 0)
            return;
        OutstandingBytes -= Sizes[static_cast<size_t>((SentCount - Outstanding) % MaxCommands)];
        --Outstanding;
    }
    // Commands sent in this run, answered or not.
    int Sent() const { return SentCount; }
    int InFlight() const { return Outstanding; }

private:
    int MaxCommands = 1;
    size_t MaxBytes = 0;
    std::vector<size_t> Sizes = std::vector<size_t>(1);
    int SentCount = 0;
    int Outstanding = 0;
    size_t OutstandingBytes = 0;
};
