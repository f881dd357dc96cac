#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text comparisons rules make, on UTF-8 text.

// The text with letters in lower case: ASCII, and the Latin-1 letters of
// U+00C0 to U+00DE; every other byte as it is.
std::string FoldCase(std::string_view text);

// The addresses (addr-spec) of an address field, as written: the text in
// angle brackets, or else each word that holds an '@', without the quotes,
// brackets and commas around it.
std::vector<std::string> AddressesIn(std::string_view field);

// Whether address ends with suffix at a boundary of its domain: "example.org"
// ends "ann@example.org" and "ann@mail.example.org", not "ann@myexample.org".
// A suffix that begins with '@' or '.' sets its own boundary.
bool AddressEndsWith(std::string_view address, std::string_view suffix);
