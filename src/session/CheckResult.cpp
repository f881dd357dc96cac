#include "session/CheckResult.h"

#include <utility>

namespace {

constexpr std::pair<TCheckKind, std::string_view> KindTexts[] = {
    {TCheckKind::NewMail, "new mail"},
    {TCheckKind::NothingNew, "nothing new"},
    {TCheckKind::AuthRefused, "sign-in refused"},
    {TCheckKind::NoPassword, "no password"},
    {TCheckKind::SignInNeeded, "sign-in needed"},
    {TCheckKind::Unreachable, "unreachable"},
    {TCheckKind::CertificateChanged, "certificate changed"},
    {TCheckKind::CertificateUntrusted, "certificate not trusted"},
    {TCheckKind::TlsRefused, "TLS refused"},
    {TCheckKind::Timeout, "timed out"},
};

} // namespace

std::string_view CheckKindText(TCheckKind kind)
{
    for (const auto &[entry, text] : KindTexts) {
        if (entry == kind)
            return text;
    }
    return "failed";
}
