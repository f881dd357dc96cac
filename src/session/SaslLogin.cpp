// AUTH (RFC 5034 section 4): the exchange of base64 lines between "auth"
// and the server's "+OK" or "-ERR".
#include "session/SaslLogin.h"

#include "sasl/Base64.h"

#include <utility>

void TSaslLogin::Start(std::unique_ptr<ISaslMechanism> mechanism, TFinished finished)
{
    Mechanism = std::move(mechanism);
    Finished = std::move(finished);
    PendingInitial.reset();
    CancelError.clear();
    const TSaslStep first = Mechanism->Start();
    if (first.Kind == TSaslStep::Cancel || first.Kind == TSaslStep::Distrust) {
        // Nothing was sent.
        Finished({TResult::Cancelled, {}, {}, first.Error});
        return;
    }
    TPop3Command auth;
    auth.Text = "auth " + Mechanism->Name();
    if (first.Kind == TSaslStep::Send) {
        // An empty initial response is sent as "=".
        const std::string line =
            auth.Text + " " + (first.Message.empty() ? std::string("=") : EncodeBase64(first.Message));
        if (line.size() + 2 <= MaxCommandLine)
            auth.Text = line;
        else
            PendingInitial = first.Message;
    }
    auth.Secret = true;
    auth.LogsReply = true;
    auth.Status = [this](const std::string &line, bool ok) { HandleStatus(line, ok); };
    auth.Continuation = [this](const std::string &line) { return HandleChallenge(line); };
    Channel.AuthStepped();
    Channel.SubmitAuth(std::move(auth));
}

std::optional<std::string> TSaslLogin::HandleChallenge(const std::string &line)
{
    // After "*" only the server's "-ERR" is awaited: further challenges get
    // no answer and do not hold the timeout off.
    if (!CancelError.empty() || !Mechanism)
        return std::nullopt;
    Channel.AuthStepped();
    if (PendingInitial) {
        const std::string initial = *std::exchange(PendingInitial, std::nullopt);
        return EncodeBase64(initial);
    }
    const auto challenge = DecodeBase64(line.size() > 2 ? std::string_view(line).substr(2) : std::string_view());
    if (!challenge)
        return Answer(TSaslStep::Cancelling("The server's " + Mechanism->Name() + " challenge is not base64"));
    return Answer(Mechanism->Respond(*challenge));
}

std::optional<std::string> TSaslLogin::Answer(const TSaslStep &step)
{
    switch (step.Kind) {
    case TSaslStep::Send:
    case TSaslStep::AwaitChallenge:
        return EncodeBase64(step.Message);
    case TSaslStep::Cancel:
        CancelError = step.Error;
        return std::string("*");
    case TSaslStep::Distrust:
        Channel.Distrust(step.Error);
        return std::nullopt;
    }
    return std::nullopt;
}

void TSaslLogin::HandleStatus(const std::string &line, bool ok)
{
    // The credentials it holds are not kept past the exchange; finished may
    // start the next one.
    const std::unique_ptr<ISaslMechanism> mechanism = std::move(Mechanism);
    if (ok && !mechanism->ServerVerified()) {
        Channel.Distrust("The server accepted the sign-in without proving that it knows the password: it may "
                         "not be your server");
        return;
    }
    if (ok)
        Finished({TResult::Accepted, line, {}, {}});
    else if (!CancelError.empty())
        Finished({TResult::Cancelled, line, {}, CancelError});
    else
        Finished({TResult::Refused, line, mechanism->ServerError(), {}});
}
