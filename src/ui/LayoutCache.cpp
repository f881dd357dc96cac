/*
 * Keeps a list that owns the layouts, ordered by use, and a hash from line number to list node:
 * Find and Insert put a node at the front, and eviction takes from the back.
 */
#include "ui/LayoutCache.h"

#include <QTextLayout>

#include <utility>

TLayoutCache::TLayoutCache(qsizetype maxCost) : Budget(maxCost) {}

TLayoutCache::~TLayoutCache() = default;

qsizetype TLayoutCache::CostOf(const QTextLayout &layout)
{
    return EntryCost + layout.text().size();
}

QTextLayout *TLayoutCache::Find(qsizetype line)
{
    const auto found = Index.find(line);
    if (found == Index.end())
        return nullptr;
    // splice relinks the node without copying it, so the iterator held in Index stays valid.
    Entries.splice(Entries.begin(), Entries, found->second);
    return Entries.front().Layout.get();
}

QTextLayout &TLayoutCache::Insert(qsizetype line, std::unique_ptr<QTextLayout> layout)
{
    if (const auto old = Index.find(line); old != Index.end()) {
        TotalCost -= old->second->Cost;
        Entries.erase(old->second);
        Index.erase(old);
    }
    const qsizetype cost = CostOf(*layout);
    Entries.push_front({line, cost, std::move(layout)});
    Index.emplace(line, Entries.begin());
    TotalCost += cost;
    // The size test spares the entry just added: under a budget of 100, one costing 164 stays
    // alone.
    while (TotalCost > Budget && Entries.size() > 1) {
        const TEntry &oldest = Entries.back();
        TotalCost -= oldest.Cost;
        Index.erase(oldest.Line);
        Entries.pop_back();
    }
    return *Entries.front().Layout;
}

void TLayoutCache::Clear()
{
    Index.clear();
    Entries.clear();
    TotalCost = 0;
}
