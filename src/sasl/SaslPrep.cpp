// SASLprep is GNU SASL's (on GNU Libidn's stringprep tables).
#include "sasl/SaslPrep.h"

#include <gsasl.h>

#include <memory>

std::optional<std::string> SaslPrep(const std::string &text)
{
    // A NUL would end the text early: it is prohibited anyway.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    char *prepared = nullptr;
    int stringprepResult = 0;
    const int result = gsasl_saslprep(text.c_str(), GSASL_ALLOW_UNASSIGNED, &prepared, &stringprepResult);
    const std::unique_ptr<char, decltype(&gsasl_free)> owned(prepared, &gsasl_free);
    if (result != GSASL_OK || !prepared)
        return std::nullopt;
    return std::string(prepared);
}
