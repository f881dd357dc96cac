#include "sasl/SaslName.h"

#include "decode/TextUtils.h"

std::optional<std::string> SaslName(const std::string &user)
{
    if (user.find('\0') != std::string::npos || !IsValidUtf8(user))
        return std::nullopt;
    std::string name;
    for (const char c : user) {
        if (c == '=')
            name += "=3D";
        else if (c == ',')
            name += "=2C";
        else
            name += c;
    }
    return name;
}
