// The header block of a TOP answer, bytes in, the From, Subject and Date
// cells out, through the session's own handling of the answer. Each cell
// must show as well-formed text, a field absent from the block leaves its
// cell as it was, and the answer's end leaves the session idle.
#include "SessionDriver.h"

#include "decode/TextUtils.h"
#include "ui/DisplayText.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    EnsureApplication();
    return 0;
}

namespace {

// Whether text is well-formed UTF-16: every surrogate in a pair.
inline bool IsValidUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Whether some line of the block is a header of that name.
bool HasField(std::string_view block, std::string_view name)
{
    while (!block.empty()) {
        const size_t lf = block.find('\n');
        std::string_view line = block.substr(0, lf);
        block.remove_prefix(lf == std::string_view::npos ? block.size() : lf + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with('.'))
            line.remove_prefix(1);
        // Any case, and blanks before the colon, as the session reads names.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view field = line.substr(0, colon);
        field = field.substr(0, field.find_last_not_of(" \t") + 1);
        if (EqualsIgnoringCase(field, name))
            return true;
    }
    return false;
}

void CheckCell(const std::string &cell, std::string_view block, std::string_view name)
{
    const QString shown = DisplayText(cell);
    Require(IsValidUtf16(shown), "a cell shows as ill-formed UTF-16");
    Require(DisplayLength(cell) == shown.size(), "DisplayLength differs from the length of DisplayText");
    if (!HasField(block, name))
        Require(cell == "-", "a cell changed although its field is not in the block");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnsureApplication();
    TFuzzInput input(data, size);
    const std::string block(input.Rest());

    TFuzzSession fuzz;
    fuzz.LoginAndList(1, "1000", true);
    fuzz.Receive("+OK\r\n" + block + "\r\n.\r\n");

    Require(fuzz.Uncaught.empty(), "an error escaped the header handling");
    Require(fuzz.Session.State() == ssIdle, "the end of the answer did not end the retrieval");
    CheckCell(fuzz.Messages.CellText(0, mcFrom), block, "From");
    CheckCell(fuzz.Messages.CellText(0, mcSubject), block, "Subject");
    CheckCell(fuzz.Messages.CellText(0, mcDate), block, "Date");
    return 0;
}
