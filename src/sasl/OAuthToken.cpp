#include "sasl/OAuthToken.h"

namespace {

bool IsTokenChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '+' || c == '/';
}

} // namespace

bool IsBearerToken(std::string_view token)
{
    size_t i = 0;
    while (i < token.size() && IsTokenChar(token[i]))
        ++i;
    if (i == 0)
        return false;
    while (i < token.size() && token[i] == '=')
        ++i;
    return i == token.size();
}
