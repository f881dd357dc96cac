#include "decode/TextUtils.h"

#include "decode/Exception.h"

std::string ExtractWord(std::string_view text, int32_t n, char delimiter)
{
    size_t pos = 0;
    int32_t number = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == delimiter)
            ++pos;
        if (pos >= text.size())
            break;
        const size_t start = pos;
        while (pos < text.size() && text[pos] != delimiter)
            ++pos;
        // Counting starts at 1, so an n of zero or less matches no word and the result is empty.
        if (++number == n)
            return std::string(text.substr(start, pos - start));
    }
    return {};
}

std::vector<std::string> SplitText(std::string_view text, char delimiter, bool honourQuotes)
{
    std::vector<std::string> pieces;
    // Room for a date's or an encoded word's pieces at once: growing one
    // by one cost more than the pieces.
    pieces.reserve(8);
    bool inQuotes = false; // once per call, not per piece
    size_t pos = 0;
    for (;;) {
        while (pos < text.size() && text[pos] == delimiter)
            ++pos;
        if (pos >= text.size())
            return pieces;
        const size_t start = pos;
        for (;;) {
            if (honourQuotes && text[pos] == '"')
                inQuotes = !inQuotes;
            ++pos;
            if (pos >= text.size() || (!inQuotes && text[pos] == delimiter))
                break;
        }
        pieces.emplace_back(text.substr(start, pos - start));
    }
}

std::string_view TrimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string CountPhrase(int32_t n, std::string_view singular, std::string_view plural)
{
    if (n == 1)
        return "1 " + std::string(singular);
    if (n > 1)
        return std::to_string(n) + " " + std::string(plural);
    // Zero and negative counts both end up here.
    return "no " + std::string(plural);
}

namespace {

std::optional<int32_t> ParseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Leading zeros do not count towards the eight digits, so "0000000001" is accepted. A
        // ninth significant digit is refused before the shift could push bits out of value.
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    // "FFFFFFFF" gives -1.
    return static_cast<int32_t>(value); // two's complement of the 32 bits
}

std::optional<int32_t> ParseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // The bound is one above the largest int32_t so that "-2147483648" gets through; the
        // positive form is refused after the sign is applied. Testing after each digit also keeps
        // the int64_t from overflowing on long input.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

std::optional<int32_t> ParseInteger(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    text.remove_prefix(start);
    if (text.empty())
        return std::nullopt;
    // A bare prefix leaves no digits and is refused by ParseHex, which takes no sign either, so
    // "$-1" fails.
    if (text.starts_with("0x") || text.starts_with("0X"))
        return ParseHex(text.substr(2));
    if (text[0] == '$' || text[0] == 'x' || text[0] == 'X')
        return ParseHex(text.substr(1));
    return ParseDecimal(text);
}

int32_t ParseIntegerOrRaise(std::string_view text)
{
    if (const auto value = ParseInteger(text))
        return *value;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

bool IsValidUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        std::uint32_t code = 0;
        // The smallest code that needs this length. C0 80 decodes to 0, below 0x80, and is refused
        // as an overlong form.
        std::uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1;
            code = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
            code = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
            code = lead & 0x07;
            least = 0x10000;
        } else {
            // A continuation byte in lead position, or a lead of F8 and above.
            return false;
        }
        // The sequence takes more + 1 bytes, so E2 82 at the end of the text is refused before a
        // read past it.
        if (end - p <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // E2 82 AC builds up as 2, 130, 8364, which is U+20AC.
            code = code << 6 | (p[i] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}
