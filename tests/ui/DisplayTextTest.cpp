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

} // namespace
