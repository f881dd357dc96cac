#include "platform/VaultCredentials.h"

#include "FakeVault.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TAccount AccountOf(const std::string &user, const std::string &server)
{
    TAccount account;
    account.User = user;
    account.Server = server;
    return account;
}

// Asks for the password of user@server and waits for the answer.
std::optional<std::string> Ask(TVaultCredentials &credentials, const std::string &user, const std::string &server)
{
    std::optional<std::optional<std::string>> answer;
    credentials.RequestPassword(AccountOf(user, server),
                                [&answer](const std::optional<std::string> &password) { answer = password; });
    EXPECT_TRUE(WaitUntil([&answer] { return answer.has_value(); }, 5000));
    return answer.value_or(std::nullopt);
}

TEST(VaultCredentialsTest, eachAccountsPasswordComesFromItsKeyringEntryOrTheOlderFile)
{
    TFakeVault vault;
    vault.Entries[QStringLiteral("alice@pop.example.org:110")] = "from the keyring";
    TVaultCredentials credentials(&vault);
    credentials.SetFilePassword("bob@mail.example.net", "from the file");

    EXPECT_EQ(Ask(credentials, "alice", "pop.example.org:110"), "from the keyring");
    EXPECT_EQ(Ask(credentials, "bob", "mail.example.net"), "from the file");
    EXPECT_EQ(Ask(credentials, "carol", "mail.example.net"), std::nullopt);
    vault.Failing = true;
    EXPECT_EQ(Ask(credentials, "bob", "mail.example.net"), "from the file") << "no keyring answers";
    EXPECT_EQ(vault.Jobs.size(), 4u);

    TVaultCredentials fileOnly(nullptr);
    fileOnly.SetFilePassword("bob@mail.example.net", "from the file");
    EXPECT_EQ(Ask(fileOnly, "bob", "mail.example.net"), "from the file");
}

} // namespace
