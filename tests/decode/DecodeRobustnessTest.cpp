// Both decoders must take any byte string: every failure is one of their
// named errors, and nothing is read past the end of the input. Under
// AddressSanitizer each input lives in a heap block of exactly its length, so
// a read one byte too far is reported.

#include "decode/DateTimeDecode.h"
#include "decode/MIMEDecode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A copy of Bytes in a block of exactly its size.
class TExactBuffer
{
public:
    explicit TExactBuffer(std::string_view bytes) : Size(bytes.size()), Data(std::make_unique<char[]>(bytes.size()))
    {
        if (Size > 0)
            std::memcpy(Data.get(), bytes.data(), Size);
    }
    std::string_view View() const { return {Data.get(), Size}; }

private:
    size_t Size;
    std::unique_ptr<char[]> Data;
};

void DecodeHeaderOrNamedError(std::string_view value)
{
    const TExactBuffer buffer(value);
    try {
        const std::string result = DecodeHeaderText(buffer.View());
        if (value.find("=?") == std::string_view::npos) {
            ASSERT_EQ(result, value);
        }
    } catch (const EMIMEError &) {
    } catch (const EListIndexError &) {
    } catch (const std::exception &e) {
        FAIL() << "unexpected error '" << e.what() << "' for " << testing::PrintToString(std::string(value));
    }
    // The two helpers on their own take any text as well.
    try {
        DecodeQ(buffer.View());
    } catch (const EMIMEError &) {
    }
    DecodeB(buffer.View());
}

void DecodeDateOrNamedError(std::string_view value, int bias)
{
    const TExactBuffer buffer(value);
    try {
        const double result = DecodeMailDate(buffer.View(), [bias] { return bias; });
        DecodeDateTimeParts(result); // every result can be shown
    } catch (const EDateTimeError &) {
    } catch (const EConvertError &) {
    } catch (const std::exception &e) {
        FAIL() << "unexpected error '" << e.what() << "' for " << testing::PrintToString(std::string(value));
    }
}

const std::vector<std::string> HeaderSamples{"=?iso-8859-1?Q?R=E9union_d=27=E9quipe?=",
                                             "=?UTF-8?B?w5xiZXJwcsO8ZnVuZw==?= =?a?q?x_y?=rest",
                                             "Re: =?utf-8?B?w6k=?= ok",
                                             "=?a?Q?\?=",
                                             "=?a??\?=",
                                             "=??Q?abc?=",
                                             "=?Vumb?Q?abc?=",
                                             "why?= =?a?Q?x?="};

const std::vector<std::string> DateSamples{"Tue, 14 Nov 2000 10:00:00 -0500",  "14 Nov 2000 10:00 EST (EST)",
                                           "Wed, 1 Nov 2000 00:30:00 Z",       "1 Jan 1 00:00:00 +9999",
                                           "31 Dec 9999 23:59:59 -2147483648", "Mon, 3 Jun 2019 8:15 $7FFFFFFF"};

// Biases at the ends of the int range as well as real ones.
const int Biases[] = {0, -120, 300, 840, INT_MIN, INT_MAX};

TEST(DecodeRobustnessTest, everyPrefixOfRealValues)
{
    for (const std::string &sample : HeaderSamples) {
        for (size_t length = 0; length <= sample.size(); ++length)
            DecodeHeaderOrNamedError(std::string_view(sample).substr(0, length));
    }
    for (const std::string &sample : DateSamples) {
        for (size_t length = 0; length <= sample.size(); ++length) {
            for (const int bias : Biases)
                DecodeDateOrNamedError(std::string_view(sample).substr(0, length), bias);
        }
    }
}

// Random text drawn mostly from the bytes the decoders look at, so that many
// inputs get deep into the steps, with any other byte now and then.
std::string RandomText(std::mt19937 &random, std::string_view alphabet)
{
    std::uniform_int_distribution<size_t> length(0, 48);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text(length(random), '\0');
    for (char &ch : text)
        ch = percent(random) < 10 ? static_cast<char>(anyByte(random)) : alphabet[pick(random)];
    return text;
}

// One random byte changed, inserted or removed.
std::string Mutate(std::mt19937 &random, std::string text)
{
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<size_t> at(0, text.size());
    const size_t pos = at(random);
    switch (anyByte(random) % 3) {
    case 0:
        text.insert(pos, 1, static_cast<char>(anyByte(random)));
        break;
    case 1:
        if (pos < text.size())
            text.erase(pos, 1);
        break;
    default:
        if (pos < text.size())
            text[pos] = static_cast<char>(anyByte(random));
        break;
    }
    return text;
}

TEST(DecodeRobustnessTest, randomAndMutatedBytes)
{
    std::mt19937 random(20001114); // fixed, so a failure can be repeated
    for (int round = 0; round < 20000; ++round) {
        DecodeHeaderOrNamedError(RandomText(random, "=?=?QqBbx_AZaz09+/= \t?"));
        DecodeDateOrNamedError(RandomText(random, "0123456789:+-$x ,JanFebNovESTGMTUZ"), Biases[round % 6]);

        std::string header = HeaderSamples[static_cast<size_t>(round) % HeaderSamples.size()];
        std::string date = DateSamples[static_cast<size_t>(round) % DateSamples.size()];
        for (int step = 0; step < 3; ++step) {
            header = Mutate(random, header);
            date = Mutate(random, date);
        }
        DecodeHeaderOrNamedError(header);
        DecodeDateOrNamedError(date, Biases[round % 6]);
    }
}

} // namespace
