// SCRAM (RFC 5802 section 3, messages in section 7; SHA-256 in RFC 7677) on
// OpenSSL's PBKDF2, HMAC and digests.
#include "sasl/ScramMechanism.h"

#include "sasl/Base64.h"
#include "sasl/SaslName.h"
#include "sasl/SaslPrep.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <map>
#include <vector>

namespace {

// "n,," : no channel binding, no authorization identity (section 7).
constexpr std::string_view Gs2Header = "n,,";

const EVP_MD *Digest(TScramHash hash)
{
    return hash == TScramHash::Sha1 ? EVP_sha1() : EVP_sha256();
}

std::string Hmac(TScramHash hash, const std::string &key, const std::string &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(Digest(hash), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char *>(out), length);
}

std::string H(TScramHash hash, const std::string &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, Digest(hash), nullptr);
    return std::string(reinterpret_cast<const char *>(out), length);
}

// Hi() of section 2.2 is PBKDF2 with HMAC as its function.
std::string SaltedPassword(TScramHash hash, const std::string &password, const std::string &salt, long iterations)
{
    std::string out(static_cast<size_t>(EVP_MD_get_size(Digest(hash))), '\0');
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                      static_cast<int>(iterations), Digest(hash), static_cast<int>(out.size()),
                      reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

std::string Xor(std::string a, const std::string &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] = static_cast<char>(a[i] ^ b[i]);
    return a;
}

std::string RandomNonce()
{
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return EncodeBase64(std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

// The attributes of a server message, "a=value" between commas, in order.
std::vector<std::pair<char, std::string>> Attributes(const std::string &message)
{
    std::vector<std::pair<char, std::string>> attributes;
    size_t start = 0;
    while (start <= message.size()) {
        size_t end = message.find(',', start);
        if (end == std::string::npos)
            end = message.size();
        const std::string part = message.substr(start, end - start);
        if (part.size() < 2 || part[1] != '=')
            return {};
        attributes.emplace_back(part[0], part.substr(2));
        start = end + 1;
    }
    return attributes;
}

// printable = %x21-2B / %x2D-7E (section 7): no comma, no blank.
bool IsPrintable(const std::string &text)
{
    for (const char c : text)
        if (c < 0x21 || c > 0x7E || c == ',')
            return false;
    return !text.empty();
}

} // namespace

TScramMechanism::TScramMechanism(TScramHash hash, std::string user, std::string password, std::string clientNonce)
    : Hash(hash), User(std::move(user)), Password(std::move(password)), ClientNonce(std::move(clientNonce))
{}

std::string TScramMechanism::Name() const
{
    return Hash == TScramHash::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
}

TSaslStep TScramMechanism::Start()
{
    const auto prepared = SaslPrep(User);
    const auto name = prepared ? SaslName(*prepared) : std::nullopt;
    if (!name)
        return TSaslStep::Cancelling("The user name holds characters SCRAM does not allow");
    if (ClientNonce.empty())
        ClientNonce = RandomNonce();
    if (!IsPrintable(ClientNonce))
        return TSaslStep::Cancelling("No random nonce could be made for SCRAM");
    ClientFirstBare = "n=" + *name + ",r=" + ClientNonce;
    Stage = SentFirst;
    return TSaslStep::Sending(std::string(Gs2Header) + ClientFirstBare);
}

TSaslStep TScramMechanism::Respond(const std::string &challenge)
{
    switch (Stage) {
    case NotStarted:
        return Start();
    case SentFirst:
        return AnswerServerFirst(challenge);
    case SentFinal:
        return CheckServerFinal(challenge);
    case Done:
        break;
    }
    return TSaslStep::Cancelling("The server asked " + Name() + " for more after its last message");
}

// server-first-message = [reserved-mext ","] nonce "," salt "," iteration-count ["," extensions]
TSaslStep TScramMechanism::AnswerServerFirst(const std::string &serverFirst)
{
    const auto attributes = Attributes(serverFirst);
    if (attributes.size() < 3 || attributes[0].first == 'm')
        return TSaslStep::Cancelling("The server's " + Name() + " challenge is not one this client can answer");
    if (attributes[0].first != 'r' || attributes[1].first != 's' || attributes[2].first != 'i')
        return TSaslStep::Cancelling("The server's " + Name() + " challenge is malformed");
    const std::string &nonce = attributes[0].second;
    // The server's nonce extends the client's (section 5.1).
    if (!IsPrintable(nonce) || nonce.size() <= ClientNonce.size() || !nonce.starts_with(ClientNonce))
        return TSaslStep::Cancelling("The server's " + Name() + " nonce does not continue the client's");
    const auto salt = DecodeBase64(attributes[1].second);
    if (!salt || salt->empty())
        return TSaslStep::Cancelling("The server's " + Name() + " salt is not base64");
    const std::string &count = attributes[2].second;
    long iterations = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    if (error != std::errc() || end != count.data() + count.size() || iterations < MinIterations ||
        iterations > MaxIterations)
        return TSaslStep::Cancelling("The server's " + Name() + " iteration count (" + count + ") is out of bounds");
    const auto password = SaslPrep(Password);
    if (!password)
        return TSaslStep::Cancelling("The password holds characters SCRAM does not allow");

    const std::string salted = SaltedPassword(Hash, *password, *salt, iterations);
    const std::string clientKey = Hmac(Hash, salted, "Client Key");
    const std::string storedKey = H(Hash, clientKey);
    const std::string withoutProof = "c=" + EncodeBase64(Gs2Header) + ",r=" + nonce;
    const std::string authMessage = ClientFirstBare + "," + serverFirst + "," + withoutProof;
    const std::string clientSignature = Hmac(Hash, storedKey, authMessage);
    const std::string serverKey = Hmac(Hash, salted, "Server Key");
    ExpectedSignature = Hmac(Hash, serverKey, authMessage);
    Stage = SentFinal;
    return TSaslStep::Sending(withoutProof + ",p=" + EncodeBase64(Xor(clientKey, clientSignature)));
}

// server-final-message = (server-error / verifier) ["," extensions]
TSaslStep TScramMechanism::CheckServerFinal(const std::string &serverFinal)
{
    Stage = Done;
    const auto attributes = Attributes(serverFinal);
    if (!attributes.empty() && attributes[0].first == 'e')
        return TSaslStep::Cancelling("The server refused the sign-in: " + attributes[0].second);
    const auto signature =
        !attributes.empty() && attributes[0].first == 'v' ? DecodeBase64(attributes[0].second) : std::nullopt;
    if (!signature || signature->size() != ExpectedSignature.size() ||
        CRYPTO_memcmp(signature->data(), ExpectedSignature.data(), ExpectedSignature.size()) != 0)
        return {TSaslStep::Distrust,
                {},
                "The server could not prove that it knows the password (wrong " + Name() +
                    " signature): it may not be your server"};
    Verified = true;
    // The last challenge is answered with an empty message (RFC 5034 section 4).
    return TSaslStep::Sending({});
}
