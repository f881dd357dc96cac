// The header field reader: a header's fields written again with their
// values folded elsewhere read back the same; a filter keeps exactly the
// fields of its names; nothing after the blank line is a field.
//
// Input: a count (0 to 15) and that many choice bytes, then the header text.
#include "FuzzSupport.h"

#include "decode/HeaderFields.h"
#include "decode/TextUtils.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace {

// Decisions taken in turn from the input's choice bytes, again from the
// first when they run out, each round shifted so that it differs; with no
// bytes, every decision is 0 (fold nowhere, write as read).
class TChoices
{
public:
    explicit TChoices(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}

    unsigned Below(unsigned count)
    {
        if (Bytes.empty())
            return 0;
        const unsigned round = static_cast<unsigned>(Turn / Bytes.size());
        const uint8_t byte = Bytes[Turn++ % Bytes.size()];
        return static_cast<uint8_t>(byte + round * 37) % count;
    }

private:
    std::vector<uint8_t> Bytes;
    size_t Turn = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The value with every run of blanks and tabs as one blank: what folding
// that writes other blanks leaves unchanged.
std::string Collapsed(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (!IsBlank(value[i]))
            out += value[i];
        else if (i == 0 || !IsBlank(value[i - 1]))
            out += ' ';
    }
    return out;
}

// The value with a line break before some of its blanks and tabs, as RFC
// 5322 section 2.2.3 folds, and some runs of them written as other blanks
// and tabs; Exact stays true while only line breaks were added.
std::string Refolded(std::string_view value, TChoices &choices, bool &exact)
{
    std::string out;
    size_t at = 0;
    while (at < value.size()) {
        if (!IsBlank(value[at])) {
            out += value[at++];
            continue;
        }
        const size_t end = std::min(value.find_first_not_of(" \t", at), value.size());
        std::string run(value.substr(at, end - at));
        if (choices.Below(4) == 0) {
            std::string other(1 + choices.Below(3), ' ');
            for (char &c : other)
                c = choices.Below(2) ? '\t' : ' ';
            exact = exact && other == run;
            run = std::move(other);
        }
        for (const char c : run) {
            if (choices.Below(3) == 0)
                out += "\r\n";
            out += c;
        }
        at = end;
    }
    return out;
}

// The fields written as a header, folded by the choices.
std::string Written(const std::vector<TMailHeaderField> &fields, TChoices &choices, bool &exact)
{
    static constexpr const char *BeforeColon[] = {"", " ", "\t", " \t "};
    static constexpr const char *AfterColon[] = {"", " ", "\t", "\r\n ", "\r\n\t", " \r\n \t"};
    std::string text;
    for (const TMailHeaderField &field : fields) {
        text += field.Name;
        // Without a name, a blank would make the line a continuation.
        if (!field.Name.empty())
            text += BeforeColon[choices.Below(std::size(BeforeColon))];
        text += ':';
        text += AfterColon[choices.Below(std::size(AfterColon))];
        text += Refolded(field.Value, choices, exact);
        text += "\r\n";
    }
    return text;
}

void CheckShape(const TMailHeaderField &field)
{
    Require(field.Name.find_first_of(":\n") == std::string::npos, "a name holds a colon or a line feed");
    Require(field.Name.empty() || (!IsBlank(field.Name.front()) && !IsBlank(field.Name.back())),
            "a name begins or ends with a blank");
    Require(field.Value.find('\n') == std::string::npos, "a value holds a line feed");
    Require(field.Value.empty() || !IsBlank(field.Value.front()), "a value begins with a blank");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    std::vector<uint8_t> bytes(input.Byte() & 0x0F);
    for (uint8_t &byte : bytes)
        byte = input.Byte();
    TChoices choices(std::move(bytes));
    const std::string_view text = input.Rest();

    const std::vector<TMailHeaderField> fields = ReadHeaderFields(text);
    for (const TMailHeaderField &field : fields)
        CheckShape(field);

    // Line by line, as the connection frames them: the same fields, and none
    // once the empty line has come.
    std::vector<TMailHeaderField> streamed;
    THeaderFieldReader reader;
    bool ended = false;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        std::optional<TMailHeaderField> field = reader.Feed(line);
        Require(!ended || !field, "a field after the blank line");
        if (field)
            streamed.push_back(std::move(*field));
        ended = ended || line.empty();
        Require(reader.Ended() == ended, "the reader is wrong about the end of the header");
    }
    std::optional<TMailHeaderField> last = reader.Finish();
    Require(!ended || !last, "a field after the blank line");
    if (last)
        streamed.push_back(std::move(*last));
    Require(streamed == fields, "line by line differs from the whole text");

    // Written again, folded elsewhere, and followed by a blank line and the
    // input once more: the same names, and the same values, exactly when
    // only line breaks were added, else up to the runs of blanks and tabs.
    bool exact = true;
    const std::string header = Written(fields, choices, exact);
    const std::vector<TMailHeaderField> again = ReadHeaderFields(header + "\r\n" + std::string(text));
    Require(again.size() == fields.size(), "refolding changed the number of fields");
    for (size_t i = 0; i < fields.size(); ++i) {
        Require(again[i].Name == fields[i].Name, "refolding changed a name");
        if (exact)
            Require(again[i].Value == fields[i].Value, "a line break before a blank changed a value");
        else
            Require(Collapsed(again[i].Value) == Collapsed(fields[i].Value), "refolding changed a value");
    }

    // A filter of some of the names, their case changed: exactly the fields
    // of those names, in any case, each as read without a filter.
    std::vector<std::string> names{"Subject"};
    for (int n = 0; n < 3 && !fields.empty(); ++n) {
        std::string name = fields[choices.Below(static_cast<unsigned>(std::min<size_t>(fields.size(), 256)))].Name;
        for (char &c : name) {
            if (choices.Below(2))
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : AsciiLower(c);
        }
        names.push_back(std::move(name));
    }
    std::vector<TMailHeaderField> expected;
    std::copy_if(fields.begin(), fields.end(), std::back_inserter(expected), [&names](const TMailHeaderField &field) {
        return std::any_of(names.begin(), names.end(),
                           [&field](const std::string &name) { return EqualsIgnoringCase(field.Name, name); });
    });
    Require(ReadHeaderFields(text, FieldsNamed(names)) == expected, "a filter kept other fields or changed one");
    return 0;
}
