// The encoded-word decoder: any value either decodes or is refused with the
// decoder's own errors, and decoding never makes a value longer.
#include "FuzzSupport.h"

#include "decode/MIMEDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const std::string_view text = input.Rest();

    try {
        const std::string decoded = DecodeHeaderText(text);
        // Every encoded word shrinks or keeps its size; the rest is copied.
        Require(decoded.size() <= text.size(), "a decoded value is longer than the value");
        if (text.find("=?") == std::string_view::npos)
            Require(decoded == text, "a value without an encoded word was changed");
    } catch (const EMIMEError &) {
    } catch (const EListIndexError &) {
    }
    // Anything else escaping (std::out_of_range, say) ends the run here.

    // Keeping broken words, only a refused charset is raised.
    try {
        size_t length = 0;
        for (const THeaderSegment &segment : DecodeHeaderSegmentsKeepingBroken(text))
            length += segment.Bytes.size();
        Require(length <= text.size(), "a value keeping its broken words grew");
    } catch (const ECharsetRefused &) {
    }

    const std::string b = DecodeB(text);
    Require(b.size() <= text.size() / 4 * 3, "DecodeB gave more than three bytes a group");
    Require(b.find('\0') == std::string::npos, "DecodeB gave a zero byte");
    try {
        Require(DecodeQ(text).size() <= text.size(), "DecodeQ gave more bytes than it read");
    } catch (const EMIMEError &) {
    }
    return 0;
}
