/*
 * Wraps GMime and GLib calls so that ownership, transfer decoding and character sets are handled
 * in one place. Part content is read in chunks, either through a decoding filter and into the
 * caller's sink, or raw to count base64 characters; both reads rewind the part's shared stream
 * first. Text conversion tries the named charset, then plain UTF-8, then GMime's guess, and the
 * last result still passes through ValidUtf8.
 */
#include "mime/GMimeSupport.h"

#include <array>
#include <mutex>
#include <utility>

void InitGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string TakeString(char *owned)
{
    // The holder frees the string even if building the copy throws.
    const TGString holder(owned);
    return owned ? std::string(owned) : std::string();
}

std::string ValidUtf8(const char *text)
{
    if (!text)
        return {};
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    // g_utf8_make_valid returns a new string, which TakeString copies and frees.
    return TakeString(g_utf8_make_valid(text, -1));
}

namespace {

// The content's stream, rewound, with a decoder for its transfer encoding.
TGObject<GMimeStream> DecodedStream(GMimePart *part)
{
    // The content and its raw stream are borrowed from the part and must not be unreferenced here;
    // the filter stream made below is owned.
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return nullptr;
    GMimeStream *raw = g_mime_data_wrapper_get_stream(content);
    if (!raw)
        return nullptr;
    g_mime_stream_reset(raw);
    TGObject<GMimeStream> filtered(g_mime_stream_filter_new(raw));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Other encodings, such as 7bit and 8bit, need no decoder, and their bytes pass through
    // unchanged.
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        TGObject<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        // The filter stream takes its own reference, so decoder may drop its one at the end of the
        // block.
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decoder.get());
    }
    return filtered;
}

} // namespace

bool ReadDecoded(GMimePart *part, const std::function<bool(std::string_view)> &sink)
{
    const TGObject<GMimeStream> stream = DecodedStream(part);
    if (!stream)
        return true; // a part without content: nothing to hand over
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const gssize count = g_mime_stream_read(stream.get(), chunk.data(), chunk.size());
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        // The view points into chunk, which the next read overwrites: a sink that needs the bytes
        // later must copy them.
        if (!sink(std::string_view(chunk.data(), static_cast<std::size_t>(count))))
            return false;
    }
}

bool Base64CutShort(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content || g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64)
        return false;
    GMimeStream *raw = g_mime_data_wrapper_get_stream(content);
    if (!raw)
        return false;
    // Built once, on first use. '=' is included because padding fills up a group.
    static const std::array<bool, 256> alphabet = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    g_mime_stream_reset(raw);
    std::array<char, 64 * 1024> chunk;
    std::uint64_t characters = 0;
    for (;;) {
        const gssize count = g_mime_stream_read(raw, chunk.data(), chunk.size());
        if (count <= 0)
            break;
        // Line breaks and other characters outside the alphabet add 0, so the line length does not
        // affect the count.
        for (gssize i = 0; i < count; ++i)
            characters += alphabet[static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])];
    }
    // Leaves the shared stream at its start for the next reader.
    g_mime_stream_reset(raw);
    // Ten characters leave a remainder of 2, so the last group is incomplete; "QQ==" counts four
    // and is whole.
    return characters % 4 != 0;
}

// wrongCharset is set to true on a mismatch but not cleared, so the caller must start it at false.
// A null or empty charset goes straight to the guesses and does not set it.
std::string TextToUtf8(std::string bytes, const char *charset, GMimeParserOptions *options, bool &wrongCharset)
{
    // A NUL would end the text early in every C string below.
    for (char &c : bytes)
        if (c == '\0')
            c = ' ';
    if (charset && *charset) {
        const char *name = g_mime_charset_iconv_name(charset);
        if (g_ascii_strcasecmp(name, "UTF-8") == 0) {
            if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
                return bytes;
        } else {
            gsize read = 0;
            gsize written = 0;
            GError *error = nullptr;
            char *converted =
                g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", name, &read, &written, &error);
            // iconv's own UTF-8 (a charset named "utf8", say) lets bytes
            // through that are not UTF-8 today.
            if (!error && converted) {
                // The temporary owner frees the buffer once text has been copied from it, and the
                // exchange leaves converted null so that the g_free below does not free it twice.
                std::string text(TGString(std::exchange(converted, nullptr)).get(), written);
                if (g_utf8_validate_len(text.data(), text.size(), nullptr))
                    return text;
            }
            // Reached when conversion failed or its output was not valid UTF-8; both calls accept
            // null.
            g_clear_error(&error);
            g_free(converted);
        }
        // us-ascii that holds 8-bit bytes is too common to report.
        if (g_ascii_strcasecmp(name, "US-ASCII") != 0 && g_ascii_strcasecmp(name, "ASCII") != 0)
            wrongCharset = true;
    }
    // Bytes that fit UTF-8 are taken as such before GMime guesses, whatever charset was named.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return bytes;
    // GMime's guess keeps bytes that only look like UTF-8 (a lead byte above
    // F4, say) as they are.
    const TGString guessed(g_mime_utils_decode_8bit(options, bytes.data(), bytes.size()));
    return ValidUtf8(guessed.get());
}
