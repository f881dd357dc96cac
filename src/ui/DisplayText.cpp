#include "ui/DisplayText.h"

#include <algorithm>

void AppendDisplayText(QString &text, std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    // Plain ASCII reads the same either way, and Latin-1 converts faster.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    const qsizetype from = text.size();
    if (!ascii && IsValidUtf8(bytes))
        text += QString::fromUtf8(bytes.data(), size);
    else
        text += QLatin1StringView(bytes.data(), size);
    // A zero byte would show as nothing at all; it shows as the replacement
    // character, one unit for one, so lengths and offsets stay.
    if (std::find(bytes.begin(), bytes.end(), '\0') != bytes.end())
        std::replace(text.begin() + from, text.end(), QChar(u'\0'), QChar(QChar::ReplacementCharacter));
}

qsizetype DisplayLength(std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || !IsValidUtf8(bytes))
        return size;
    // One unit for each character, two for one above U+FFFF (a four-byte form).
    qsizetype length = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            length += (byte & 0xF8) == 0xF0 ? 2 : 1;
    }
    return length;
}

QString DisplayText(std::string_view bytes)
{
    QString text;
    AppendDisplayText(text, bytes);
    return text;
}
