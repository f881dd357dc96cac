#pragma once

#include <QString>

#include <string>

// The text a user filters the list by: a field matches when it contains
// the text, whatever the case of either (Unicode case folding), as typed.
class TRowFilter
{
public:
    TRowFilter() = default;
    // text is UTF-8; an empty text matches every field.
    explicit TRowFilter(const std::string &text);

    bool Empty() const { return Text.isEmpty(); }
    const std::string &Typed() const { return Typed8; }
    // Whether the UTF-8 field contains the text.
    bool Matches(const std::string &field) const;
    // Whether every field this filter matches is matched by wider too, so
    // that only what wider let through needs looking at again.
    bool Narrows(const TRowFilter &wider) const;

private:
    std::string Typed8;
    QString Text;
    // The text lower-cased, when it is ASCII: most fields are, and they are
    // searched without turning them into UTF-16 first.
    std::string AsciiLower;
    bool Ascii = false;
};
