/*
 * Exercises a cache of text layouts kept by line number within a cost budget. An entry costs
 * EntryCost plus one for each character, and an insert drops the least recently used entries until
 * the total fits, but keeps the new entry even when it alone is over the budget. Find renews an
 * entry's place in that order.
 */
#include "ui/LayoutCache.h"

#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<QTextLayout> LayoutOf(qsizetype characters)
{
    return std::make_unique<QTextLayout>(QString(characters, QLatin1Char('x')));
}

// Room for four lines of ten characters.
constexpr qsizetype LineCost = TLayoutCache::EntryCost + 10;

TEST(LayoutCache, aRecentlyUsedLineStaysWhileTheOldestIsDropped)
{
    TLayoutCache cache(4 * LineCost);
    for (qsizetype line = 0; line < 4; ++line)
        cache.Insert(line, LayoutOf(10));
    EXPECT_EQ(cache.Count(), 4);
    EXPECT_EQ(cache.Cost(), 4 * LineCost);

    ASSERT_NE(cache.Find(0), nullptr); // line 0 is now the most recent
    cache.Insert(4, LayoutOf(10));
    EXPECT_TRUE(cache.Contains(0));
    EXPECT_FALSE(cache.Contains(1)) << "the least recently used";
    for (qsizetype line : {2, 3, 4})
        EXPECT_TRUE(cache.Contains(line)) << line;
    EXPECT_EQ(cache.Find(1), nullptr);

    cache.Insert(5, LayoutOf(10));
    EXPECT_FALSE(cache.Contains(2));
    EXPECT_TRUE(cache.Contains(0));
    EXPECT_LE(cache.Cost(), cache.MaxCost());
}

TEST(LayoutCache, theCostCountsCharactersSoAWideLineDropsSeveral)
{
    TLayoutCache cache(4 * LineCost);
    for (qsizetype line = 0; line < 4; ++line)
        cache.Insert(line, LayoutOf(10));
    QTextLayout &wide = cache.Insert(9, LayoutOf(2 * LineCost + 10));
    EXPECT_EQ(wide.text().size(), 2 * LineCost + 10);
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_TRUE(cache.Contains(3));
    EXPECT_TRUE(cache.Contains(9));
    EXPECT_EQ(cache.Cost(), 4 * LineCost);
}

TEST(LayoutCache, aLineOverTheBudgetIsKeptUntilTheNextComes)
{
    TLayoutCache cache(LineCost);
    cache.Insert(0, LayoutOf(10));
    QTextLayout &huge = cache.Insert(1, LayoutOf(100000));
    EXPECT_EQ(cache.Find(1), &huge);
    EXPECT_FALSE(cache.Contains(0));
    cache.Insert(2, LayoutOf(10));
    EXPECT_FALSE(cache.Contains(1));
    EXPECT_EQ(cache.Count(), 1);
}

TEST(LayoutCache, aLineKeptAgainReplacesItsLayoutAndClearDropsAll)
{
    TLayoutCache cache(10 * LineCost);
    cache.Insert(7, LayoutOf(10));
    QTextLayout &again = cache.Insert(7, LayoutOf(20));
    EXPECT_EQ(cache.Count(), 1);
    // The replaced entry's cost is taken off first; otherwise the total would be 2 * EntryCost +
    // 30.
    EXPECT_EQ(cache.Cost(), TLayoutCache::EntryCost + 20);
    EXPECT_EQ(cache.Find(7), &again);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.Cost(), 0);
    EXPECT_EQ(cache.Find(7), nullptr);
}

} // namespace
