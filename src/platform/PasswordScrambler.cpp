#include "platform/PasswordScrambler.h"

#include "decode/TextUtils.h"

#include <array>

#ifndef PELORIN_SCRAMBLE_KEY_HEX
#error "PELORIN_SCRAMBLE_KEY_HEX comes from the build (cache variable PELORIN_SCRAMBLE_KEY)"
#endif

namespace {

constexpr size_t KeyLength = 9;

// The build passes the key hex-encoded, so that any printable character
// survives the trip through the compiler's command line.
constexpr std::array<char, KeyLength> DecodeKey(std::string_view hex)
{
    std::array<char, KeyLength> key{};
    for (size_t i = 0; i < KeyLength && 2 * i + 1 < hex.size(); ++i)
        key[i] = static_cast<char>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    return key;
}

constexpr bool IsValidKey(std::string_view hex)
{
    if (hex.size() != 2 * KeyLength)
        return false;
    for (char c : hex) {
        if (HexDigit(c) < 0)
            return false;
    }
    for (char c : DecodeKey(hex)) {
        if (c < '!' || c > '~')
            return false;
    }
    return true;
}

constexpr std::string_view KeyHex = PELORIN_SCRAMBLE_KEY_HEX;
static_assert(IsValidKey(KeyHex), "the scramble key must be 9 printable characters without a blank");
constexpr std::array<char, KeyLength> Key = DecodeKey(KeyHex);

// The key character for byte number index (from 0): the key repeats.
unsigned KeyCode(std::string_view key, size_t index)
{
    return key.empty() ? 0 : static_cast<unsigned char>(key[index % key.size()]);
}

} // namespace

std::string_view ScrambleKey()
{
    return {Key.data(), Key.size()};
}

std::string ScramblePassword(std::string_view plain)
{
    return ScramblePassword(plain, ScrambleKey());
}

std::string ScramblePassword(std::string_view plain, std::string_view key)
{
    std::string result;
    result.reserve(2 * plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const unsigned sum = static_cast<unsigned char>(plain[i]) + KeyCode(key, i); // 0 to 510
        result += static_cast<char>(sum / 16 + 33);
        result += static_cast<char>(sum % 16 + 33);
    }
    return result;
}

std::string UnscramblePassword(std::string_view scrambled)
{
    return UnscramblePassword(scrambled, ScrambleKey());
}

std::string UnscramblePassword(std::string_view scrambled, std::string_view key)
{
    std::string result;
    result.reserve(scrambled.size() / 2);
    for (size_t i = 0; i < scrambled.size() / 2; ++i) {
        const int high = static_cast<unsigned char>(scrambled[2 * i]) - 33;
        const int low = static_cast<unsigned char>(scrambled[2 * i + 1]) - 33;
        const int code = high * 16 + low - static_cast<int>(KeyCode(key, i));
        result += static_cast<char>(static_cast<unsigned>(code) & 0xFF); // low 8 bits, whatever the sign
    }
    return result;
}
