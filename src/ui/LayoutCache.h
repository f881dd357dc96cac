#pragma once

#include <QtGlobal>

#include <list>
#include <memory>
#include <unordered_map>

class QTextLayout;

// Laid-out lines kept for painting and hit tests, least recently used first
// to go. A line costs its characters plus a fixed share for the layout
// itself; past the budget the lines used longest ago are dropped, never the
// one just kept, so a single line larger than the budget still stays until
// the next one comes.
class TLayoutCache
{
public:
    // What a layout costs besides its characters.
    static constexpr qsizetype EntryCost = 64;

    explicit TLayoutCache(qsizetype maxCost);
    ~TLayoutCache();
    TLayoutCache(const TLayoutCache &) = delete;
    TLayoutCache &operator=(const TLayoutCache &) = delete;

    // The layout of a line, which becomes the most recently used; null when
    // it is not kept.
    QTextLayout *Find(qsizetype line);
    // Keeps a line's layout as the most recently used and drops the oldest
    // beyond the budget. The reference holds until the next Insert or Clear.
    QTextLayout &Insert(qsizetype line, std::unique_ptr<QTextLayout> layout);
    bool Contains(qsizetype line) const { return Index.contains(line); }
    void Clear();

    qsizetype Count() const { return static_cast<qsizetype>(Index.size()); }
    qsizetype Cost() const { return TotalCost; }
    qsizetype MaxCost() const { return Budget; }
    static qsizetype CostOf(const QTextLayout &layout);

private:
    struct TEntry
    {
        qsizetype Line = 0;
        qsizetype Cost = 0;
        std::unique_ptr<QTextLayout> Layout;
    };

    // Most recently used first.
    std::list<TEntry> Entries;
    std::unordered_map<qsizetype, std::list<TEntry>::iterator> Index;
    qsizetype TotalCost = 0;
    qsizetype Budget;
};
