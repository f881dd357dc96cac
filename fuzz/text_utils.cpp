// ExtractWord, SplitText, CountPhrase and ParseInteger against what their
// callers rely on: words and pieces are the text's own runs of non-delimiter
// bytes, and ParseInteger accepts exactly the forms it documents.
#include "FuzzSupport.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

constexpr size_t CheckedWords = 32;
constexpr size_t EdgeWords = 16;

// A second, deliberately plain reading of the accepted integer forms.
std::optional<int32_t> ExpectedInteger(std::string_view text)
{
    size_t at = text.find_first_not_of(' ');
    if (at == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(at);
    int base = 10;
    bool negative = false;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix) && text.size() > prefix.size()) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (base == 10 && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    int significant = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (base == 16) {
            if (value != 0 && ++significant > 8)
                return std::nullopt;
        } else if (value > int64_t{INT32_MAX} + 1) {
            return std::nullopt;
        }
    }
    if (base == 16)
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const char delimiter = static_cast<char>(input.Byte());
    const std::string_view text = input.Rest();

    // Without quotes, the pieces are the words, in order, each a run of
    // non-delimiter bytes; together they are the text less its delimiters.
    const std::vector<std::string> pieces = SplitText(text, delimiter, false);
    // ExtractWord counts from the start on every call: on a long text, the
    // first and last words and a spread between them, not every word, or
    // the checks take the run quadratic time.
    const size_t stride = std::max<size_t>(1, pieces.size() / CheckedWords);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Require(!pieces[i].empty(), "SplitText gave an empty piece");
        Require(pieces[i].find(delimiter) == std::string::npos, "a piece holds the delimiter");
        if (i < EdgeWords || pieces.size() - i <= EdgeWords || i % stride == 0)
            Require(ExtractWord(text, static_cast<int32_t>(i + 1), delimiter) == pieces[i],
                    "ExtractWord differs from the matching piece of SplitText");
        joined += pieces[i];
    }
    std::string expected(text);
    std::erase(expected, delimiter);
    Require(joined == expected, "the pieces are not the text less its delimiters");
    Require(ExtractWord(text, static_cast<int32_t>(pieces.size() + 1), delimiter).empty(), "a word past the last");
    Require(ExtractWord(text, 0, delimiter).empty() && ExtractWord(text, INT32_MIN, delimiter).empty(),
            "a word below the first");

    // With quotes, pieces are fewer or as many, never empty, and each stands
    // in the text at or after the end of the one before.
    const std::vector<std::string> quoted = SplitText(text, delimiter, true);
    Require(quoted.size() <= pieces.size(), "quotes made more pieces");
    size_t from = 0;
    for (const std::string &piece : quoted) {
        Require(!piece.empty(), "SplitText with quotes gave an empty piece");
        const size_t at = text.find(piece, from);
        Require(at != std::string_view::npos, "a quoted piece is not in the text in order");
        from = at + piece.size();
    }

    const std::optional<int32_t> number = ParseInteger(text);
    Require(number == ExpectedInteger(text), "ParseInteger accepts or reads a form it should not");
    if (number)
        Require(ParseInteger(std::to_string(*number)) == number, "ParseInteger does not read its own decimal");

    const auto n = static_cast<int32_t>(static_cast<uint32_t>(size) * 2654435761u);
    const std::string phrase = CountPhrase(n, "message", "messages");
    Require(phrase == (n == 1 ? "1 message" : n > 1 ? std::to_string(n) + " messages" : "no messages"), "CountPhrase");
    return 0;
}
