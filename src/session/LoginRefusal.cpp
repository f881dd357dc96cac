#include "session/LoginRefusal.h"

#include "session/ServerReply.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::string LoginDelayText(std::optional<long> seconds)
{
    if (!seconds || *seconds <= 0)
        return "The server wants a longer wait between sign-ins: try again later";
    const long minutes = (*seconds + 59) / 60;
    if (*seconds < 60)
        return "The server allows one sign-in every " + std::to_string(*seconds) + " seconds: try again later";
    return "The server allows one sign-in every " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") +
           ": try again later";
}

} // namespace

std::string RefusalText(const std::string &line, const std::string &fallback, std::optional<long> loginDelay)
{
    const std::string reason = ServerReason(line, fallback);
    const std::string code = ResponseCode(line);
    std::string meaning;
    if (code == "AUTH")
        meaning = "Sign-in refused: check the user name and password";
    else if (code == "SYS/TEMP")
        meaning = "The server cannot sign you in just now: try again later";
    else if (code == "IN-USE")
        meaning = "Another mail program has this mailbox open: close it there, or wait, and connect again";
    else if (code == "LOGIN-DELAY")
        meaning = LoginDelayText(loginDelay);
    else
        return reason;
    return meaning + " (server: " + reason + ")";
}

std::string OAuthErrorStatus(const std::string &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (!document.isObject())
        return {};
    const QJsonValue status = document.object().value(QStringLiteral("status"));
    if (!status.isString())
        return {};
    // The server's text, kept short and printable for the status line.
    std::string text = status.toString().left(64).toStdString();
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

std::string RefusedTokenText(const std::string &line, const std::string &serverError)
{
    const std::string status = OAuthErrorStatus(serverError);
    return "The server refused the OAuth2 token" + (status.empty() ? std::string() : " (" + status + ")") + ": " +
           ServerReason(line, "no reason given");
}
