/*
 * Turns a header value into runs of bytes tagged with a charset, in one loop, DecodeSegments, that
 * both public segment calls run with a different flag. At a "=?" the loop has DecodeWord bound the
 * word, split its fields, check the charset label and pass the encoded text to DecodeB or DecodeQ.
 * Failures travel as exceptions: with the flag off they leave the call, with it on TryDecodeWord
 * turns them into "no word", except a refused charset. Nothing is kept between calls.
 */
#include "decode/MIMEDecode.h"

#include "decode/TextUtils.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace {

enum class TEncoding { B, Q };

// Returns a reference into fields, so the vector must outlive its use. An index past the end
// becomes an exception that DecodeWord's callers can tell from a bad encoding.
const std::string &Field(const std::vector<std::string> &fields, size_t index)
{
    if (index >= fields.size())
        throw EListIndexError("List index out of bounds (" + std::to_string(index) + ")");
    return fields[index];
}

struct TEncodedWord
{
    std::string Charset;
    std::string Bytes;
    size_t End = 0; // the offset just past its end marker
};

// Where the end marker of the encoded word of Text that starts at Start is,
// or npos. It is searched only after the charset and encoding fields, so the
// '?' that closes the encoding field cannot start it.
size_t FindWordEnd(std::string_view text, size_t start)
{
    // With "=?utf-8?Q?=41?=" and start 0, q1 is 7 and q2 is 9. Searching from 10 finds the marker
    // at 13, while a search from 9 would take the "?=" formed by the closing '?' and the escape
    // "=41".
    const size_t q1 = text.find('?', start + 2);
    const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
    return q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
}

// Decodes the encoded word of Text that starts at Start.
TEncodedWord DecodeWord(std::string_view text, size_t start)
{
    const size_t end = FindWordEnd(text, start);
    if (end == std::string_view::npos)
        throw EMIMEError("Unterminated text");

    const std::vector<std::string> fields = SplitText(text.substr(start + 2, end - start - 2), '?', false);
    TEncoding encoding;
    switch (Field(fields, 1).front()) { // pieces are never empty
    case 'B':
    case 'b':
        encoding = TEncoding::B;
        break;
    case 'Q':
    case 'q':
        encoding = TEncoding::Q;
        break;
    default:
        throw EMIMEError("Unknown encoding");
    }
    const std::string &encoded = Field(fields, 2);
    // Field 2 exists by now, so fields[0] does too. The check comes after the encoding is known,
    // so a word with an unknown encoding raises that error first.
    CheckCharset(fields[0]);

    const std::string_view charset = fields[0];
    return {std::string(charset.substr(0, charset.find('*'))), // RFC 2231 section 5
            encoding == TEncoding::B ? DecodeB(encoded) : DecodeQ(encoded), end + 2};
}

bool IsWhiteSpace(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Padding counts as the value 0 so that it completes a group of four; -1 tells DecodeB to skip the
// character.
int Base64Value(char ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    switch (ch) {
    case '+':
        return 62;
    case '/':
        return 63;
    case '=':
        return 0;
    default:
        return -1;
    }
}

} // namespace

namespace {

// Joins raw text to a preceding raw run, so a broken word and the text around it come out as one
// segment. Empty text adds no segment.
void AppendRaw(std::vector<THeaderSegment> &segments, std::string_view text)
{
    if (text.empty())
        return;
    if (!segments.empty() && segments.back().Charset.empty())
        segments.back().Bytes.append(text);
    else
        segments.push_back({{}, std::string(text)});
}

// The word of Text at Start, or nothing when it is malformed.
std::optional<TEncodedWord> TryDecodeWord(std::string_view text, size_t start)
{
    // The refused charset must be caught first, since it is also an EMIMEError and the next
    // handler would swallow it. EListIndexError is not one and needs a handler of its own.
    try {
        return DecodeWord(text, start);
    } catch (const ECharsetRefused &) {
        throw;
    } catch (const EMIMEError &) {
    } catch (const EListIndexError &) {
    }
    return std::nullopt;
}

std::vector<THeaderSegment> DecodeSegments(std::string_view text, bool keepBroken)
{
    std::vector<THeaderSegment> segments;
    // True while the last thing consumed was a decoded word; a segment then exists, so
    // segments.back() below is valid.
    bool afterWord = false;
    for (;;) {
        const size_t start = text.find("=?");
        // Without a further "=?", start is npos and this is the whole remainder.
        const std::string_view between = text.substr(0, start);
        if (start == std::string_view::npos) {
            AppendRaw(segments, between);
            return segments;
        }
        std::optional<TEncodedWord> word;
        if (!keepBroken) {
            word = DecodeWord(text, start);
        } else if (const size_t end = FindWordEnd(text, start); end == std::string_view::npos) {
            // No word can start later either: the rest is text.
            AppendRaw(segments, text);
            return segments;
        } else if (!(word = TryDecodeWord(text, start))) {
            // The broken word stays as written up to its end marker, but a
            // sound word may start inside it and end there: a word that lost
            // its own end marker swallows the next one.
            const std::string_view span = text.substr(0, end + 2);
            // In "=?utf-8?Q?abc =?utf-8?Q?d?=" the first word runs to the marker at 25 and fails
            // on the '=' that ends its text "abc =". The last "=?" before the marker is at 14, and
            // the word there decodes to "d", leaving "=?utf-8?Q?abc " raw.
            const size_t inner = span.rfind("=?", end - 1);
            if (inner != std::string_view::npos && inner > start)
                word = TryDecodeWord(span, inner);
            if (!word) {
                AppendRaw(segments, span);
                // White space after a broken word belongs to the raw text, so the next word must
                // not count as adjacent.
                afterWord = false;
                text.remove_prefix(span.size());
                continue;
            }
            AppendRaw(segments, text.substr(0, inner));
            // No merging with an earlier word here: the raw text just added holds at least the
            // broken word's opening.
            segments.push_back({std::move(word->Charset), std::move(word->Bytes)});
            afterWord = true;
            // End was measured in span, which starts where text does, so it fits text as well.
            text.remove_prefix(word->End);
            continue;
        }
        const bool adjacent = afterWord && IsWhiteSpace(between);
        if (!adjacent)
            AppendRaw(segments, between);
        // "=?utf-8?Q?a?= =?UTF-8?Q?b?=" gives one run "ab" that keeps the first word's spelling of
        // the charset.
        if (adjacent && EqualsIgnoringCase(segments.back().Charset, word->Charset))
            segments.back().Bytes += word->Bytes;
        else
            segments.push_back({std::move(word->Charset), std::move(word->Bytes)});
        afterWord = true;
        text.remove_prefix(word->End);
    }
}

} // namespace

std::vector<THeaderSegment> DecodeHeaderSegments(std::string_view text)
{
    return DecodeSegments(text, false);
}

std::vector<THeaderSegment> DecodeHeaderSegmentsKeepingBroken(std::string_view text)
{
    return DecodeSegments(text, true);
}

std::string DecodeHeaderText(std::string_view text)
{
    std::string result;
    for (const THeaderSegment &segment : DecodeHeaderSegments(text))
        result += segment.Bytes;
    return result;
}

void CheckCharset(std::string_view charset)
{
    if (charset == "Vumb")
        throw ECharsetRefused("Unsupported character set");
}

int HexDigitValue(char ch)
{
    const int value = HexDigit(ch);
    if (value < 0)
        throw EMIMEError("Invalid hexadecimal digit");
    return value;
}

std::string DecodeQ(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '=') {
            // An escape needs the '=' and two digits; this test keeps the two reads below inside
            // the text.
            if (text.size() - i < 3)
                throw EMIMEError("Unexpected end of text");
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            // "=C3" gives 12 * 16 + 3 = 195, the byte C3.
            result.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (ch == '_') {
            result.push_back(' ');
        } else {
            result.push_back(ch);
        }
    }
    return result;
}

std::string DecodeB(std::string_view text)
{
    std::string result;
    result.reserve(text.size() / 4 * 3);
    uint32_t acc = 0; // never reset: only its low 24 bits are read per group
    int count = 0;
    for (const char ch : text) {
        const int value = Base64Value(ch);
        if (value < 0)
            continue;
        // "QQ==" adds up as 16, 16, 0, 0, which makes 0x410000: the first byte is 'A', the second
        // is zero and ends the group.
        acc = acc * 64 + static_cast<uint32_t>(value);
        // Skipped characters do not reach this count, so a line break inside a group does not
        // shift it.
        if (++count < 4)
            continue;
        count = 0;
        for (const int shift : {16, 8, 0}) {
            const auto byte = static_cast<unsigned char>(acc >> shift);
            if (byte == 0)
                break;
            result.push_back(static_cast<char>(byte));
        }
    }
    return result;
}
