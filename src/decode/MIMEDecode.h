#pragma once

#include "decode/Exception.h"

#include <string>
#include <string_view>
#include <vector>

// RFC 2047 encoded words ("=?charset?B|Q?text?=") in From and Subject values.
// The decoded bytes are returned as they are, tagged with the charset they
// are written in; turning them into characters is the caller's business.

// A value that is not a well-formed encoded word, or a refused charset.
class EMIMEError : public Exception
{
public:
    using Exception::Exception;
};

// The charset label of a well-formed encoded word is refused.
class ECharsetRefused : public EMIMEError
{
public:
    using EMIMEError::EMIMEError;
};

// An encoded word lacks its encoding or its encoded text: the field asked for
// is past the end of the word's fields ("List index out of bounds (<index>)",
// the index counting from 0).
class EListIndexError : public Exception
{
public:
    using Exception::Exception;
};

// A run of a decoded value and the charset its bytes are written in, as the
// encoded word names it (an RFC 2231 language suffix "*en" left out). Text
// that stood outside encoded words has an empty charset: raw header bytes.
struct THeaderSegment
{
    std::string Charset;
    std::string Bytes;

    friend bool operator==(const THeaderSegment &, const THeaderSegment &) = default;
};

// The value cut into runs: the text around the encoded words, copied
// unchanged, and each word's decoded bytes. White space between two adjacent
// encoded words is dropped (RFC 2047 section 6.2), and adjacent words of one
// charset make one run, so that a character split over two words comes
// together. Any error in any word ends the call without a partial result.
std::vector<THeaderSegment> DecodeHeaderSegments(std::string_view text);

// As DecodeHeaderSegments, but a malformed encoded word (no end marker, an
// unknown encoding, a bad Q escape, a missing field) stays in the raw text as
// it was written and the words around it still decode: mailers get one word
// wrong far more often than the whole value. A refused charset still raises.
std::vector<THeaderSegment> DecodeHeaderSegmentsKeepingBroken(std::string_view text);

// The bytes of DecodeHeaderSegments(text) joined, charsets not converted.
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
