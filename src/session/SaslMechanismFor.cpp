#include "session/SaslMechanismFor.h"

#include "sasl/LoginMechanism.h"
#include "sasl/OAuthBearerMechanism.h"
#include "sasl/PlainMechanism.h"
#include "sasl/ScramMechanism.h"
#include "sasl/XOAuth2Mechanism.h"

std::unique_ptr<ISaslMechanism> PasswordMechanism(const std::string &name, const std::string &user,
                                                  const std::string &password, const std::string &scramNonce)
{
    if (name == "SCRAM-SHA-256" || name == "SCRAM-SHA-1")
        return std::make_unique<TScramMechanism>(name == "SCRAM-SHA-1" ? TScramHash::Sha1 : TScramHash::Sha256, user,
                                                 password, scramNonce);
    if (name == "LOGIN")
        return std::make_unique<TLoginMechanism>(user, password);
    return std::make_unique<TPlainMechanism>(user, password);
}

std::unique_ptr<ISaslMechanism> TokenMechanism(const std::string &name, const std::string &user,
                                               const std::string &accessToken, const std::string &host, uint16_t port)
{
    if (name == "XOAUTH2")
        return std::make_unique<TXOAuth2Mechanism>(user, accessToken);
    return std::make_unique<TOAuthBearerMechanism>(user, accessToken, host, port);
}
