#pragma once

#include <string>
#include <string_view>

// Joins the soft line breaks of format=flowed text (RFC 3676): a line that
// ends in a space goes on in the next line of the same quote depth. Quoted
// lines come out with their depth as ">" marks and a space; space-stuffing
// is removed; with delSp the space before a soft break goes too.
std::string UnflowText(std::string_view text, bool delSp);
