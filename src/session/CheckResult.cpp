#include "session/CheckResult.h"

std::string_view CheckKindText(TCheckKind kind)
{
    switch (kind) {
    case TCheckKind::NewMail:
        return "new mail";
    case TCheckKind::NothingNew:
        return "nothing new";
    case TCheckKind::AuthRefused:
        return "sign-in refused";
    case TCheckKind::NoPassword:
        return "no password";
    case TCheckKind::Unreachable:
        return "unreachable";
    case TCheckKind::CertificateChanged:
        return "certificate changed";
    case TCheckKind::CertificateUntrusted:
        return "certificate not trusted";
    case TCheckKind::TlsRefused:
        return "TLS refused";
    case TCheckKind::Timeout:
        return "timed out";
    case TCheckKind::Failed:
        break;
    }
    return "failed";
}
