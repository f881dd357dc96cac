#include "session/RowFilter.h"

#include <algorithm>

namespace {

bool IsAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether lowerNeedle (lower case ASCII, not empty) occurs in hay, ASCII
// letters compared without case.
bool ContainsAsciiFolded(const std::string &hay, const std::string &lowerNeedle)
{
    if (lowerNeedle.size() > hay.size())
        return false;
    const char first = lowerNeedle[0];
    const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const size_t last = hay.size() - lowerNeedle.size();
    for (size_t at = 0; at <= last; ++at) {
        if (hay[at] != first && hay[at] != firstUpper)
            continue;
        size_t i = 1;
        while (i < lowerNeedle.size() && AsciiLower(hay[at + i]) == lowerNeedle[i])
            ++i;
        if (i == lowerNeedle.size())
            return true;
    }
    return false;
}

} // namespace

TRowFilter::TRowFilter(const std::string &text)
    : Typed8(text), Text(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
{
    Ascii = IsAscii(text);
    if (Ascii) {
        AsciiLower = text;
        std::transform(AsciiLower.begin(), AsciiLower.end(), AsciiLower.begin(), &::AsciiLower);
    }
}

bool TRowFilter::Matches(const std::string &field) const
{
    if (Text.isEmpty())
        return true;
    // A field with other characters goes the long way: some of them fold to
    // ASCII letters (the Kelvin sign to "k").
    if (Ascii && IsAscii(field))
        return ContainsAsciiFolded(field, AsciiLower);
    return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())).contains(Text, Qt::CaseInsensitive);
}

bool TRowFilter::Narrows(const TRowFilter &wider) const
{
    return wider.Empty() || Text.contains(wider.Text, Qt::CaseInsensitive);
}
