#pragma once

#include "sasl/SaslMechanism.h"

// Which hash a SCRAM mechanism runs on.
enum class TScramHash { Sha1, Sha256 };

// SCRAM-SHA-1 (RFC 5802) and SCRAM-SHA-256 (RFC 7677) without channel
// binding: the password never crosses the wire, and the server proves in
// its last message that it knows it too. A server that fails that proof is
// distrusted, whatever it answers afterwards.
class TScramMechanism : public ISaslMechanism
{
public:
    // Iteration counts the client accepts: RFC 7677 section 4 asks for at
    // least 4096, and the upper bound keeps one sign-in under a second or
    // so of hashing on the GUI thread.
    static constexpr long MinIterations = 4096;
    static constexpr long MaxIterations = 1'000'000;

    // clientNonce empty: a random one (18 bytes from OpenSSL's generator,
    // in base64). Tests give the RFCs' nonces.
    TScramMechanism(TScramHash hash, std::string user, std::string password, std::string clientNonce = {});

    std::string Name() const override;
    TSaslStep Start() override;
    TSaslStep Respond(const std::string &challenge) override;
    bool ServerVerified() const override { return Verified; }

private:
    TSaslStep AnswerServerFirst(const std::string &serverFirst);
    TSaslStep CheckServerFinal(const std::string &serverFinal);

    TScramHash Hash;
    std::string User;
    std::string Password;
    std::string ClientNonce;
    std::string ClientFirstBare;
    // The server's signature the last message must carry.
    std::string ExpectedSignature;
    enum { NotStarted, SentFirst, SentFinal, Done } Stage = NotStarted;
    bool Verified = false;
};
