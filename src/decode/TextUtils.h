#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Texts are byte strings, one byte a character; word numbers count from 1.

// The N-th word of Text, words being maximal runs of bytes other than
// Delimiter; empty when there is no such word.
std::string ExtractWord(std::string_view text, int32_t n, char delimiter);

// The pieces of Text between runs of Delimiter. With honourQuotes, a
// delimiter between two '"' does not split. Never yields an empty piece.
std::vector<std::string> SplitText(std::string_view text, char delimiter, bool honourQuotes);

// Text without the blanks and tabs at both ends.
std::string_view TrimBlanks(std::string_view text);

// "no <plural>", "1 <singular>" or "<n> <plural>".
std::string CountPhrase(int32_t n, std::string_view singular, std::string_view plural);

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 'A' to 'Z' as 'a' to 'z'; every other byte unchanged, whatever the locale.
constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 'a' to 'z' as 'A' to 'Z'; every other byte unchanged, whatever the locale.
constexpr char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether A and B are equal with ASCII letters compared without case.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// The one text-to-integer conversion: decimal with an optional sign, or
// hexadecimal after "$", "x", "X", "0x" or "0X"; leading blanks allowed,
// nothing after the digits. Empty when the text is refused.
std::optional<int32_t> ParseInteger(std::string_view text);

// ParseInteger for callers that need the number: a refused text raises
// EConvertError "'<text>' is not a valid integer value".
int32_t ParseIntegerOrRaise(std::string_view text);

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);
