/*
 * Copies each line into a block and records where it went; a block is never resized, so when
 * Blocks grows only the owning pointers move, not the bytes.
 */
#include "ui/LineStore.h"

#include <cstring>

void TLineStore::Append(std::string_view bytes)
{
    TLineRecord record;
    record.Length = bytes.size();
    if (!bytes.empty())
        std::memcpy(Reserve(bytes.size(), record), bytes.data(), bytes.size());
    Lines.push_back(record);
    Total += bytes.size();
}

char *TLineStore::Reserve(size_t size, TLineRecord &record)
{
    if (size > OwnBlockSize) {
        TBlock &own = Blocks.emplace_back();
        own.Bytes = std::make_unique_for_overwrite<char[]>(size);
        own.Used = own.Capacity = size;
        record.Block = static_cast<std::uint32_t>(Blocks.size() - 1);
        record.Offset = 0;
        return own.Bytes.get();
    }
    // The rest of a block too full for this line is left unused. Own blocks added in between do
    // not change FillBlock, so short lines go on filling the same one.
    if (!HaveFillBlock || Blocks[FillBlock].Capacity - Blocks[FillBlock].Used < size) {
        TBlock &fresh = Blocks.emplace_back();
        fresh.Bytes = std::make_unique_for_overwrite<char[]>(BlockSize);
        fresh.Capacity = BlockSize;
        FillBlock = Blocks.size() - 1;
        HaveFillBlock = true;
    }
    TBlock &block = Blocks[FillBlock];
    record.Block = static_cast<std::uint32_t>(FillBlock);
    record.Offset = static_cast<std::uint32_t>(block.Used);
    block.Used += size;
    return block.Bytes.get() + record.Offset;
}
