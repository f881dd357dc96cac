#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

// Lines of bytes, appended and never changed: short lines are packed into
// shared blocks, a long line gets a block of its own, and each line costs a
// 16-byte record besides its bytes. A line's bytes stay where they are for
// the store's lifetime, so a view of them survives later appends.
class TLineStore
{
public:
    // Short lines share blocks of this size; a line longer than an eighth of
    // it gets a block of its own, so a shared block wastes at most that eighth.
    static constexpr size_t BlockSize = 256 * 1024;
    static constexpr size_t OwnBlockSize = BlockSize / 8;

    void Append(std::string_view bytes);

    size_t Count() const { return Lines.size(); }
    bool Empty() const { return Lines.empty(); }
    // The bytes of an existing line.
    std::string_view Line(size_t index) const
    {
        const TLineRecord &record = Lines[index];
        if (record.Length == 0)
            return {};
        return {Blocks[record.Block].Bytes.get() + record.Offset, static_cast<size_t>(record.Length)};
    }
    // The bytes of every line together, without separators.
    std::uint64_t TotalBytes() const { return Total; }
    // Blocks taken so far, shared and own.
    size_t BlockCount() const { return Blocks.size(); }

private:
    // Where a line's bytes are: a block, and a place in it.
    struct TLineRecord
    {
        std::uint32_t Block = 0;
        std::uint32_t Offset = 0;
        std::uint64_t Length = 0;
    };
    static_assert(sizeof(TLineRecord) == 16);

    struct TBlock
    {
        std::unique_ptr<char[]> Bytes;
        size_t Used = 0;
        size_t Capacity = 0;
    };

    // Room for size bytes, recorded in record.
    char *Reserve(size_t size, TLineRecord &record);

    std::vector<TBlock> Blocks;
    // The block that short lines go into.
    size_t FillBlock = 0;
    bool HaveFillBlock = false;
    std::deque<TLineRecord> Lines;
    std::uint64_t Total = 0;
};
