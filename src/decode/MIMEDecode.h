#pragma once

#include "decode/Exception.h"

#include <string>
#include <string_view>

// RFC 2047 encoded words ("=?charset?B|Q?text?=") in From and Subject values.
// The decoded bytes are returned as they are: the charset is not converted.

// A value that is not a well-formed encoded word, or a refused charset.
class EMIMEError : public Exception
{
public:
    using Exception::Exception;
};

// An encoded word lacks its encoding or its encoded text: the field asked for
// is past the end of the word's fields ("List index out of bounds (<index>)",
// the index counting from 0).
class EListIndexError : public Exception
{
public:
    using Exception::Exception;
};

// The value with every encoded word replaced by its decoded bytes; the text
// around and between the words is copied unchanged. Any error in any word
// ends the call without a partial result.
std::string DecodeHeaderText(std::string_view text);

// Refuses the one charset label we do not accept, "Vumb" (exact bytes).
void CheckCharset(std::string_view charset);

// 0 to 15 for '0'-'9', 'A'-'F', 'a'-'f'.
int HexDigitValue(char ch);

// The Q encoding: "=XX" is one byte, '_' a blank, everything else itself.
std::string DecodeQ(std::string_view text);

// Base64, skipping bytes outside the alphabet. Each group of four yields its
// bytes up to the first zero one, which is how '=' padding drops out; an
// unfinished group at the end yields nothing. Never fails.
std::string DecodeB(std::string_view text);
