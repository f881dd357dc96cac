#pragma once

#include "decode/MIMEDecode.h"

#include <QStringDecoder>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Turns the runs of a decoded From or Subject value into UTF-8: each run from
// the charset it names, through Qt's converters (ICU on this platform).
// Raw header bytes, and a run whose charset no converter knows, are read as
// UTF-8 when they are valid UTF-8 and as windows-1252 otherwise, so no text
// is ever dropped. A converter is made once per charset name and kept.
class THeaderCharsets
{
public:
    std::string ToUtf8(const std::vector<THeaderSegment> &segments);

private:
    void AppendRun(std::string &out, const THeaderSegment &segment);
    void AppendFallback(std::string &out, std::string_view bytes);
    void AppendDecoded(std::string &out, QStringDecoder &decoder, std::string_view bytes);
    // The converter for a charset name, or none when no converter knows it.
    QStringDecoder *DecoderFor(std::string_view charset);

    // By lower-case name; a name nobody knows is kept as null. Bounded, as
    // the names come from the server.
    std::unordered_map<std::string, std::unique_ptr<QStringDecoder>> Decoders;
    static constexpr size_t MaxDecoders = 64;
};
