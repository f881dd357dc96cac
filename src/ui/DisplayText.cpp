#include "ui/DisplayText.h"

#include <QStringDecoder>

#include <algorithm>

void AppendDisplayText(QString &text, std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    // Plain ASCII reads the same either way, and Latin-1 converts faster.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    const qsizetype from = text.size();
    if (!ascii && IsValidUtf8(bytes)) {
        // A byte-order mark at the front is shown like any character:
        // QString::fromUtf8 would drop it, and lengths would no longer agree.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        text += utf8.decode(QByteArrayView(bytes.data(), size));
    } else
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

QString DisplayCellText(std::string_view bytes)
{
    // Four bytes are enough for any one unit; only that much is converted,
    // read the way the whole cell reads (UTF-8 or Latin-1).
    constexpr auto enough = static_cast<size_t>(4 * MaxCellLength);
    QString text;
    if (bytes.size() <= enough) {
        text = DisplayText(bytes);
    } else if (IsValidUtf8(bytes)) {
        size_t cut = enough;
        while ((static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        text = DisplayText(bytes.substr(0, cut));
    } else {
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(enough));
        std::replace(text.begin(), text.end(), QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    }
    if (text.size() <= MaxCellLength)
        return text;
    // A character above U+FFFF is not split in two.
    text.truncate(text.at(MaxCellLength - 1).isHighSurrogate() ? MaxCellLength - 1 : MaxCellLength);
    return text + QChar(0x2026);
}

namespace {

bool IsFormatCharacter(char32_t code)
{
    const QChar::Category category = QChar::category(code);
    return category == QChar::Other_Format || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Gives keep the result so far, each character's code and its units in
// text, a surrogate pair taken as one character.
template <typename TKeep> QString EachCharacter(const QString &text, TKeep keep)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        keep(result, code, QStringView(text).mid(i, pair ? 2 : 1));
        i += pair ? 1 : 0;
    }
    return result;
}

} // namespace

QString ShowFormatCharacters(const QString &text)
{
    return EachCharacter(text, [](QString &result, char32_t code, QStringView units) {
        if (IsFormatCharacter(code))
            result += QStringLiteral("<U+%1>").arg(
                QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            result += units;
    });
}

QString StripFormatCharacters(const QString &text)
{
    return EachCharacter(text, [](QString &result, char32_t code, QStringView units) {
        if (!IsFormatCharacter(code))
            result += units;
    });
}
