/*
 * Rebuilds paragraphs in one pass over the lines, carrying from line to line whether the last one
 * ended softly and at what quote depth. Each line has its quote marks counted first, then its
 * stuffing space removed, then its end tested; in another order a stuffed ">" would pass for a
 * quote mark.
 */
#include "mime/FlowedText.h"

#include <cstddef>

std::string UnflowText(std::string_view text, bool delSp)
{
    std::string result;
    result.reserve(text.size());
    bool continuing = false;
    std::size_t continuingDepth = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        const bool lastLine = end == std::string_view::npos;
        if (lastLine)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Text that ends in a line break leaves an empty last piece, which must not become an
        // extra blank line.
        if (lastLine && line.empty())
            break;

        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>')
            ++depth;
        line.remove_prefix(depth);
        if (!line.empty() && line.front() == ' ')
            line.remove_prefix(1); // space-stuffing (RFC 3676 section 4.4)
        // The signature separator is never a soft break (section 4.3).
        const bool flowed = !line.empty() && line.back() == ' ' && line != "-- ";
        // "a " followed by "b" gives "ab" with delSp and "a b" without.
        if (flowed && delSp)
            line.remove_suffix(1);

        if (continuing && depth != continuingDepth)
            result += '\n'; // a change of depth ends the paragraph (section 4.5)
        // Marks are written just at the start of a paragraph; a joined line has lost its own.
        if (!continuing || depth != continuingDepth) {
            if (depth > 0) {
                result.append(depth, '>');
                result += ' ';
            }
        }
        result += line;
        continuing = flowed;
        continuingDepth = depth;
        if (!flowed)
            result += '\n';
    }
    // A soft break on the last line has nothing to join, so the paragraph is closed here.
    if (continuing)
        result += '\n';
    return result;
}
