#pragma once

#include "DovecotServer.h"
#include "SupportService.h"

#include <string>

// A mailbox that takes only OAuth2 tokens: the authorization server, the
// introspection endpoint that checks its tokens, and a Dovecot for johndoe
// (the name the authorization server's code flow gives) that asks it.
struct TTokenOnlyMailbox
{
    explicit TTokenOnlyMailbox(TDovecotServer::TTls tls = TDovecotServer::TTls::None)
        : Dovecot("johndoe", "unused", tls)
    {
        Dovecot.SetOAuth2Introspection(Introspection.Url(QStringLiteral("/introspect")).toStdString());
    }

    // Starts Dovecot with messages; "" when all three run, else why not.
    std::string Start(int messages)
    {
        if (Authorization.Port() == 0)
            return Authorization.Error().toStdString();
        if (Introspection.Port() == 0)
            return Introspection.Error().toStdString();
        for (int n = 1; n <= messages; ++n)
            Dovecot.AddMessage("Subject: message " + std::to_string(n) + "\n\nbody\n");
        return Dovecot.Start() ? std::string() : Dovecot.ErrorText();
    }

    TAuthorizationServer Authorization;
    TIntrospectionServer Introspection{Authorization};
    TDovecotServer Dovecot;
};
