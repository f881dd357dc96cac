#include "session/HeaderCharsets.h"

#include "decode/TextUtils.h"

#include <algorithm>

namespace {

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

bool IsUtf8Name(std::string_view charset)
{
    return EqualsIgnoringCase(charset, "utf-8") || EqualsIgnoringCase(charset, "utf8");
}

// Labels that mail writes for a smaller charset than the one it means: bytes
// 0x80-0x9F labelled ISO-8859-1 or US-ASCII are windows-1252 characters, and
// GB2312 mail holds GBK characters (the WHATWG Encoding Standard reads them
// so too).
std::string_view WiderCharset(std::string_view lowerName)
{
    if (lowerName == "iso-8859-1" || lowerName == "iso8859-1" || lowerName == "latin1" || lowerName == "us-ascii")
        return "windows-1252";
    if (lowerName == "gb2312")
        return "gbk";
    return lowerName;
}

} // namespace

std::string THeaderCharsets::ToUtf8(const std::vector<THeaderSegment> &segments)
{
    std::string out;
    for (const THeaderSegment &segment : segments)
        AppendRun(out, segment);
    return out;
}

void THeaderCharsets::AppendRun(std::string &out, const THeaderSegment &segment)
{
    const std::string_view bytes = segment.Bytes;
    if (segment.Charset.empty()) {
        AppendFallback(out, bytes);
        return;
    }
    // UTF-8, by far the most common, is copied as it is when it is sound.
    if (IsUtf8Name(segment.Charset) && IsValidUtf8(bytes)) {
        out += bytes;
        return;
    }
    if (QStringDecoder *decoder = DecoderFor(segment.Charset))
        AppendDecoded(out, *decoder, bytes);
    else
        AppendFallback(out, bytes);
}

void THeaderCharsets::AppendFallback(std::string &out, std::string_view bytes)
{
    if (IsAscii(bytes) || IsValidUtf8(bytes))
        out += bytes;
    else if (QStringDecoder *decoder = DecoderFor("windows-1252"))
        AppendDecoded(out, *decoder, bytes);
    else
        out += bytes;
}

void THeaderCharsets::AppendDecoded(std::string &out, QStringDecoder &decoder, std::string_view bytes)
{
    // Each run starts afresh: a stateful charset (ISO-2022-JP) begins in
    // ASCII, and an unfinished sequence of the last run is forgotten.
    decoder.resetState();
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const QByteArray utf8 = text.toUtf8();
    out.append(utf8.constData(), static_cast<size_t>(utf8.size()));
}

QStringDecoder *THeaderCharsets::DecoderFor(std::string_view charset)
{
    // No charset name is this long (IANA's longest has 45 characters).
    constexpr size_t MaxNameLength = 64;
    if (charset.size() > MaxNameLength)
        return nullptr;
    std::string name(charset);
    std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
    if (const auto found = Decoders.find(name); found != Decoders.end())
        return found->second.get();
    if (Decoders.size() >= MaxDecoders)
        Decoders.clear();
    // Stateless: a sequence cut off at the end of a run shows as U+FFFD.
    auto decoder =
        std::make_unique<QStringDecoder>(std::string(WiderCharset(name)).c_str(), QStringDecoder::Flag::Stateless);
    if (!decoder->isValid())
        decoder.reset();
    return Decoders.emplace(std::move(name), std::move(decoder)).first->second.get();
}
