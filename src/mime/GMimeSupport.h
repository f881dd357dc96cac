#pragma once

// Inside the mime layer only: GMime set-up and ownership helpers.

#include <gmime/gmime.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// g_mime_init, once per process.
void InitGMime();

struct TGObjectUnref
{
    void operator()(void *object) const { g_object_unref(object); }
};
template <typename T> using TGObject = std::unique_ptr<T, TGObjectUnref>;

struct TGFree
{
    void operator()(void *memory) const { g_free(memory); }
};
using TGString = std::unique_ptr<char, TGFree>;

// The text of a GLib string that the caller owns, freed; empty for null.
std::string TakeString(char *owned);

// text as valid UTF-8: GMime passes on what a message claims is UTF-8
// (an RFC 2231 file name, say) unchecked; a bad sequence becomes U+FFFD.
std::string ValidUtf8(const char *text);

// Reads a part's content after its transfer decoding, a piece at a time;
// false when sink returned false or the content could not be read.
bool ReadDecoded(GMimePart *part, const std::function<bool(std::string_view)> &sink);

// Whether the encoded content of a base64 part stops inside a group of four
// characters: the end of the data was lost.
bool Base64CutShort(GMimePart *part);

// Text in charset (may be null) as UTF-8. A charset that is unknown or does
// not fit the bytes gives the best guess, and sets wrongCharset.
std::string TextToUtf8(std::string bytes, const char *charset, GMimeParserOptions *options, bool &wrongCharset);
