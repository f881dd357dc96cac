/*
 * Checks a store that packs lines into shared blocks of BlockSize bytes, gives a line longer than
 * OwnBlockSize a block to itself, and hands lines back by index. Bytes must come back unchanged
 * and stay at their address while more lines are appended.
 */
#include "ui/LineStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Appends every line, then reads each back and checks the count and the total.
void ExpectStoredAsGiven(TLineStore &store, const std::vector<std::string> &lines)
{
    // The store must be empty on entry, since its count and total are compared with these lines
    // alone.
    size_t total = 0;
    for (const std::string &line : lines) {
        store.Append(line);
        total += line.size();
    }
    ASSERT_EQ(store.Count(), lines.size());
    EXPECT_EQ(store.Empty(), lines.empty());
    EXPECT_EQ(store.TotalBytes(), total);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(store.Line(i), lines[i]) << "line " << i;
}

TEST(LineStore, startsEmpty)
{
    const TLineStore store;
    EXPECT_TRUE(store.Empty());
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.TotalBytes(), 0u);
    EXPECT_EQ(store.BlockCount(), 0u);
}

TEST(LineStore, keepsEmptyLinesAndBytesOfAnyValue)
{
    TLineStore store;
    // The explicit length of 10 keeps the zero byte and what follows it; without it the string
    // would end after "nul".
    ExpectStoredAsGiven(store, {"", "From: a@example.org", "", std::string("nul\0inside", 10), "\xFF\xFE", ""});
    EXPECT_TRUE(store.Line(0).empty());
    EXPECT_EQ(store.Line(3).size(), 10u);
    EXPECT_EQ(store.BlockCount(), 1u) << "short lines share one block";
}

TEST(LineStore, aLineThatDoesNotFitTheRestOfABlockStartsTheNext)
{
    TLineStore store;
    // Lines of the largest shared size leave ten bytes of the first block:
    // eleven do not fit there, and the lines after them follow in the second.
    const size_t largest = TLineStore::OwnBlockSize;
    std::vector<std::string> lines;
    // The strict comparison ends the loop before the lines fill the block, which leaves a gap for
    // the next line to take all but ten bytes of.
    for (char fill = 'a'; (fill - 'a' + 1) * largest < TLineStore::BlockSize; ++fill)
        lines.emplace_back(largest, fill);
    lines.emplace_back(largest - 10, 'y');
    lines.emplace_back("eleven byte");
    // Would fit the ten bytes left in the first block, but the address check below shows that it
    // follows the eleven: an earlier block is not filled up later.
    lines.emplace_back("ten bytes.");
    lines.emplace_back(largest, 'z');
    ExpectStoredAsGiven(store, lines);
    EXPECT_EQ(store.BlockCount(), 2u);
    EXPECT_EQ(store.Line(lines.size() - 3).data() + 11, store.Line(lines.size() - 2).data())
        << "packed one after another in the second block";
}

TEST(LineStore, aLineLongerThanABlockGetsABlockOfItsOwn)
{
    TLineStore store;
    std::string huge(3 * TLineStore::BlockSize + 17, 'h');
    // Scatters digits through the line, so that a piece copied to the wrong place can show up.
    for (size_t i = 0; i < huge.size(); i += 4093)
        huge[i] = static_cast<char>('0' + i % 10);
    // One byte over the limit is enough for a block of its own.
    const std::string justOverShared(TLineStore::OwnBlockSize + 1, 'o');
    ExpectStoredAsGiven(store, {"before", huge, "between", justOverShared, "after"});
    EXPECT_EQ(store.BlockCount(), 3u) << "one shared block, and one for each long line";
}

TEST(LineStore, manyLinesReadBackAndStayWhereTheyWere)
{
    TLineStore store;
    store.Append("the first line");
    const char *first = store.Line(0).data();
    std::vector<std::string> lines{"the first line"};
    for (int i = 1; i < 200000; ++i) {
        std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 101), '.');
        store.Append(line);
        lines.push_back(std::move(line));
    }
    ASSERT_EQ(store.Count(), lines.size());
    size_t total = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(store.Line(i), lines[i]) << "line " << i;
        total += lines[i].size();
    }
    EXPECT_EQ(store.TotalBytes(), total);
    EXPECT_EQ(store.Line(0).data(), first) << "a line's bytes never move";
    // Every shared block but the last is filled to within a line of its end.
    EXPECT_LE(store.BlockCount(), total / (TLineStore::BlockSize - 120) + 1);
}

} // namespace
