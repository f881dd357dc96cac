#include "platform/PasswordScrambler.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view TestKey = "ABCDEFGHI";

std::string AllBytes()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

TEST(PasswordScrambler, BuildKeyIsNinePrintableCharactersWithoutBlank)
{
    const std::string_view key = ScrambleKey();
    ASSERT_EQ(key.size(), 9u);
    for (char c : key) {
        EXPECT_GE(c, '!');
        EXPECT_LE(c, '~');
    }
}

TEST(PasswordScrambler, ScramblesEachByteIntoTwoCharactersWithTheKey)
{
    // 'a'+'A' = 162 = 10*16+2 -> '+' '#'; 'b'+'B' = 164 -> '+' '%'; 'c'+'C' = 166 -> '+' '\''.
    EXPECT_EQ(ScramblePassword("abc", TestKey), "+#+%+'");
    // 255+'~' = 381 = 23*16+13, the largest sum.
    EXPECT_EQ(ScramblePassword("\xff", "~"), "8.");
    EXPECT_EQ(ScramblePassword("", TestKey), "");
    EXPECT_EQ(UnscramblePassword("+#+%+'", TestKey), "abc");
}

TEST(PasswordScrambler, TenthByteUsesTheFirstKeyCharacterAgain)
{
    const std::string scrambled = ScramblePassword(std::string(10, '\0'), TestKey);
    ASSERT_EQ(scrambled.size(), 20u);
    EXPECT_EQ(scrambled.substr(0, 2), ScramblePassword(std::string(1, '\0'), "A"));
    EXPECT_EQ(scrambled.substr(16, 2), ScramblePassword(std::string(1, '\0'), "I"));
    EXPECT_EQ(scrambled.substr(18, 2), scrambled.substr(0, 2));
}

TEST(PasswordScrambler, EveryByteRoundTripsThroughCharacters33To64)
{
    const std::string plain = AllBytes() + AllBytes().substr(100, 17); // not a multiple of the key's length
    const std::string scrambled = ScramblePassword(plain);
    ASSERT_EQ(scrambled.size(), 2 * plain.size());
    for (size_t i = 0; i < scrambled.size(); ++i) {
        const int code = static_cast<unsigned char>(scrambled[i]);
        EXPECT_GE(code, 33) << i;
        EXPECT_LE(code, i % 2 ? 48 : 64) << i;
    }
    EXPECT_EQ(UnscramblePassword(scrambled), plain);
}

TEST(PasswordScrambler, AnotherKeyDoesNotReadThePasswordBack)
{
    EXPECT_NE(UnscramblePassword(ScramblePassword("secret", TestKey), "BBCDEFGHI"), "secret");
}

TEST(PasswordScrambler, UnscramblesAnyTextWithoutFailing)
{
    struct TCase
    {
        std::string Scrambled;
        std::string Plain;
    };
    const TCase cases[] = {
        {"", ""},          // nothing gives nothing
        {"+", ""},         // a last character without a partner is ignored
        {"+#+", "a"},      // likewise after a full pair
        {"!!", "\xbf"},    // 0 - 'A' = -65, taken modulo 256
        {"  ", "\xae"},    // blanks: -1*16 - 1 - 'A' = -82
        {"\xff\xff", "}"}, // 222*16 + 222 - 'A' = 3709, low byte 125
    };
    for (const TCase &c : cases)
        EXPECT_EQ(UnscramblePassword(c.Scrambled, TestKey), c.Plain) << c.Scrambled;
    EXPECT_EQ(UnscramblePassword(AllBytes()).size(), 128u);
}

} // namespace
