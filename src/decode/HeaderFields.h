#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One field of a mail header (RFC 5322 section 2.2), unfolded, not decoded.
struct TMailHeaderField
{
    std::string Name;  // as written, less the blanks and tabs before the colon
    std::string Value; // all after the colon, less its leading blanks and tabs

    bool operator==(const TMailHeaderField &) const = default;
};

// Which fields a reader keeps, asked with the name as the field has it.
using THeaderFieldFilter = std::function<bool(std::string_view name)>;

// Keeps the fields of these names, compared without case.
THeaderFieldFilter FieldsNamed(std::vector<std::string> names);

// Reads the fields of a header a line at a time, as the lines of a TOP
// answer arrive. A field's name is the text up to the colon, in any case,
// blanks and tabs before the colon allowed ("Subject :"); its value goes on
// on the following lines that begin with a blank or a tab, each appended
// whole (unfolding removes the line break only). A line without a colon is
// no field and ends the one open; a continuation line with no field open is
// dropped. The empty line ends the header: what follows is body.
class THeaderFieldReader
{
public:
    // Without a filter, every field is kept. A field not kept is never
    // stored, so a large header costs no more than the fields asked for.
    explicit THeaderFieldReader(THeaderFieldFilter wanted = {});

    // One line, without its line break. Gives the field that this line
    // shows complete: the one open before it, when the line does not go
    // on with it.
    std::optional<TMailHeaderField> Feed(std::string_view line);
    // The header's lines are over, whole or broken off: gives the field
    // still open, which arrived whole as far as anyone can tell, and leaves
    // the reader ready for the next header.
    std::optional<TMailHeaderField> Finish();
    // Whether the empty line has come.
    bool Ended() const { return HeaderEnded; }

private:
    std::optional<TMailHeaderField> Close();

    THeaderFieldFilter Wanted;
    std::optional<TMailHeaderField> Open;
    bool HeaderEnded = false;
};

// The kept fields of a whole header, in order. The text's lines end at a
// line feed, a carriage return before it dropped, as the connection frames
// the lines of an answer.
std::vector<TMailHeaderField> ReadHeaderFields(std::string_view text, const THeaderFieldFilter &wanted = {});
