#include "ui/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TDisplayCase
{
    const char *Name;
    std::string Bytes;
    bool Utf8;
};

TEST(DisplayText, Utf8WhenWellFormedElseLatin1)
{
    const TDisplayCase cases[] = {
        {"empty", "", true},
        {"ascii", "Subject: hello", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte euro", "\xE2\x82\xAC 5", true},
        {"four-byte emoji", "\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"embedded NUL", std::string("a\0b", 3), true},
        {"lone Latin-1 byte", "caf\xE9", false},
        {"stray continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at end", "ok \xE2\x82", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"lead then ascii", "\xC3(", false},
        {"NUL in a Latin-1 line", std::string("caf\xE9\0", 5), false},
    };
    for (const TDisplayCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(IsValidUtf8(c.Bytes), c.Utf8);
        const QString shown = DisplayText(c.Bytes);
        EXPECT_EQ(DisplayLength(c.Bytes), shown.size());
        const auto size = static_cast<qsizetype>(c.Bytes.size());
        // A zero byte shows as the replacement character, one for one.
        const auto visible = [](QString text) { return text.replace(QChar(u'\0'), QChar::ReplacementCharacter); };
        if (c.Utf8) {
            EXPECT_EQ(shown, visible(QString::fromUtf8(c.Bytes.data(), size)));
        } else {
            // One character per byte: nothing dropped.
            EXPECT_EQ(shown, visible(QString::fromLatin1(c.Bytes.data(), size)));
            EXPECT_EQ(shown.size(), size);
        }
    }
}

// A cell shows at most MaxCellLength units and a mark, read as the whole
// cell reads, and never half a character.
TEST(DisplayText, CellTextIsCutToWhatAColumnCanShow)
{
    const QString cut = QString(QChar(0x2026));
    const std::string many = std::string(5000, 'a');
    std::string accents;
    for (int i = 0; i < 5000; ++i)
        accents += "\xC3\xA9";
    std::string emoji;
    for (int i = 0; i < 1000; ++i)
        emoji += i == 0 ? "x\xF0\x9F\x98\x80" : "\xF0\x9F\x98\x80";
    const struct
    {
        const char *Name;
        std::string Bytes;
        QString Shown;
    } cases[] = {
        {"short", "caf\xC3\xA9", QString::fromUtf8("caf\xC3\xA9")},
        {"exactly the most", std::string(MaxCellLength, 'b'), QString(MaxCellLength, QChar(u'b'))},
        {"long ASCII", many, QString(MaxCellLength, QChar(u'a')) + cut},
        {"long UTF-8", accents, QString(MaxCellLength, QChar(0xE9)) + cut},
        {"long Latin-1, one bad byte at the end", many + "\xE9", QString(MaxCellLength, QChar(u'a')) + cut},
        {"long with a NUL", std::string(1, '\0') + many,
         QChar(QChar::ReplacementCharacter) + QString(MaxCellLength - 1, QChar(u'a')) + cut},
        {"a pair at the cut", emoji, QString::fromUtf8(emoji.substr(0, 1 + 4 * 499)) + cut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DisplayCellText(c.Bytes), c.Shown);
    }
}

TEST(DisplayText, ALeadingByteOrderMarkIsShownNotDropped)
{
    const std::string bytes = "\xEF\xBB\xBF"
                              "Caf\xC3\xA9";
    EXPECT_EQ(DisplayText(bytes), QStringLiteral(u"\uFEFFCaf\u00E9"));
    EXPECT_EQ(DisplayLength(bytes), 5);
    QString text("x");
    AppendDisplayText(text, bytes);
    EXPECT_EQ(text, QStringLiteral(u"x\uFEFFCaf\u00E9"));
}

// Characters that change how a text reads without showing themselves are
// made visible in questions and lists, and left out of file names.
TEST(DisplayText, FormatCharactersAreShownOrLeftOut)
{
    const struct
    {
        const char *Name;
        QString Text;
        QString Shown;
        QString Stripped;
    } cases[] = {
        {"plain", QStringLiteral(u"Rechnung f\u00FCr M\u00E4rz.pdf"),
         QStringLiteral(u"Rechnung f\u00FCr M\u00E4rz.pdf"), QStringLiteral(u"Rechnung f\u00FCr M\u00E4rz.pdf")},
        {"right-to-left override", QStringLiteral(u"invoice\u202Efdp.exe"), QStringLiteral("invoice<U+202E>fdp.exe"),
         QStringLiteral("invoicefdp.exe")},
        {"embeddings and the pop", QStringLiteral(u"\u202Aa\u202Bb\u202Cc\u202Dd"),
         QStringLiteral("<U+202A>a<U+202B>b<U+202C>c<U+202D>d"), QStringLiteral("abcd")},
        {"isolates", QStringLiteral(u"\u2066x\u2067y\u2068z\u2069"),
         QStringLiteral("<U+2066>x<U+2067>y<U+2068>z<U+2069>"), QStringLiteral("xyz")},
        {"marks", QStringLiteral(u"a\u200Eb\u200Fc\u061Cd"), QStringLiteral("a<U+200E>b<U+200F>c<U+061C>d"),
         QStringLiteral("abcd")},
        {"other format characters", QStringLiteral(u"z\u200Bw\u00ADs\uFEFF"),
         QStringLiteral("z<U+200B>w<U+00AD>s<U+FEFF>"), QStringLiteral("zws")},
        {"line and paragraph separators", QStringLiteral(u"one\u2028two\u2029"),
         QStringLiteral("one<U+2028>two<U+2029>"), QStringLiteral("onetwo")},
        {"above the BMP", QStringLiteral(u"tag\U000E0041 \U0001F600"), QStringLiteral(u"tag<U+E0041> \U0001F600"),
         QStringLiteral(u"tag \U0001F600")},
        {"a lone surrogate stays", QString(QChar(0xD800)) + QStringLiteral("x"),
         QString(QChar(0xD800)) + QStringLiteral("x"), QString(QChar(0xD800)) + QStringLiteral("x")},
        {"only format characters", QStringLiteral(u"\u202E\u2066"), QStringLiteral("<U+202E><U+2066>"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ShowFormatCharacters(c.Text), c.Shown);
        EXPECT_EQ(StripFormatCharacters(c.Text), c.Stripped);
    }
}

} // namespace
