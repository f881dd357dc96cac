#pragma once

#include <cstddef>

// How many commands of a run are out and not yet answered. One at a time
// without pipelining; with it, up to MaxCommands and MaxBytes of them, so
// that neither side's buffers fill while the answers are read in order.
class TCommandWindow
{
public:
    // 64 commands fill a 50 ms round trip at well over 1,000 answers a
    // second; their bytes fit in one segment, and the answers they ask for
    // (a header each) stay far below the socket buffers of either side.
    static constexpr int MaxCommands = 64;
    static constexpr size_t MaxBytes = 2048;

    void Start()
    {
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
        ++SentCount;
        ++Outstanding;
        OutstandingBytes += bytes;
        Sizes[(SentCount - 1) % MaxCommands] = bytes;
    }
    void Answered()
    {
        if (Outstanding == 0)
            return;
        OutstandingBytes -= Sizes[(SentCount - Outstanding) % MaxCommands];
        --Outstanding;
    }
    // Commands sent in this run, answered or not.
    int Sent() const { return SentCount; }
    int InFlight() const { return Outstanding; }

private:
    int SentCount = 0;
    int Outstanding = 0;
    size_t OutstandingBytes = 0;
    size_t Sizes[MaxCommands] = {};
};
