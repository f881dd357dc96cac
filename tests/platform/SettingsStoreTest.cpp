#include "platform/SettingsStore.h"
#include "RawFile.h"

#include "platform/PasswordScrambler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Sets an environment variable for one test and puts the old value back.
class TScopedEnv
{
public:
    TScopedEnv(const char *name, const std::optional<QByteArray> &value) : Name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            Old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TScopedEnv()
    {
        if (Old)
            qputenv(Name, *Old);
        else
            qunsetenv(Name);
    }
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    const char *Name;
    std::optional<QByteArray> Old;
};

// A SHA-256 fingerprint as the socket layer writes it: 32 pairs from seed on.
std::string Fingerprint(int seed, bool lowerCase = false)
{
    const char *const digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        const int byte = (seed + i * 7) & 0xFF;
        if (i > 0)
            text += ':';
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    QString Path() const { return Dir.filePath("Pelorin.ini"); }

    void WriteRaw(const std::string &bytes) const { ASSERT_TRUE(WriteRawFile(Path(), bytes)); }
    std::string ReadRaw() const { return ReadRawFile(Path()); }

    static TSettingsValues AllTicked()
    {
        TSettingsValues values;
        values.User = "bob";
        values.Password = "abc";
        values.Server = "mail.example.org:110";
        values.SaveUser = values.SavePass = values.SaveServer = true;
        values.GetHeaders = true;
        values.Grid = false;
        return values;
    }

    QTemporaryDir Dir;
};

TEST_F(SettingsStoreTest, NoFileGivesTheDefaults)
{
    const TSettingsValues values = TSettingsStore(Path()).Load();
    EXPECT_EQ(values.User, "");
    EXPECT_EQ(values.Password, "");
    EXPECT_EQ(values.Server, "");
    EXPECT_FALSE(values.SaveUser);
    EXPECT_FALSE(values.SavePass);
    EXPECT_FALSE(values.SaveServer);
    EXPECT_FALSE(values.GetHeaders);
    EXPECT_FALSE(values.Grid);
    EXPECT_EQ(values.Security, secTls);
    EXPECT_TRUE(values.Certificates.empty());
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(SettingsStoreTest, SaveWritesEveryKeyInOrderAndLoadReadsThemBack)
{
    TSettingsStore store(Path());
    store.Save(AllTicked());
    const std::string scrambled = ScramblePassword("abc");
    EXPECT_EQ(ReadRaw(), "[settings]\n"
                         "saveusername=1\n"
                         "username=bob\n"
                         "savepassword=1\n"
                         "password=" +
                             scrambled +
                             "\n"
                             "saveserver=1\n"
                             "server=mail.example.org:110\n"
                             "getheaders=1\n"
                             "gridlines=0\n"
                             "security=TLS\n"
                             "login=Automatic\n");
    ASSERT_EQ(scrambled.size(), 6u);
    for (char c : scrambled) {
        EXPECT_GE(c, 33);
        EXPECT_LE(c, 64);
    }
    EXPECT_EQ(store.Load(), AllTicked());

    TSettingsValues flipped = AllTicked();
    flipped.GetHeaders = false;
    flipped.Grid = true;
    store.Save(flipped);
    EXPECT_EQ(store.Load(), flipped);
}

TEST_F(SettingsStoreTest, UntickedBoxesWriteOnlyTheirFlags)
{
    TSettingsValues values;
    values.User = "bob";
    values.Password = "secret";
    values.Server = "host";
    TSettingsStore(Path()).Save(values);
    EXPECT_EQ(ReadRaw(), "[settings]\n"
                         "saveusername=0\n"
                         "savepassword=0\n"
                         "saveserver=0\n"
                         "getheaders=0\n"
                         "gridlines=0\n"
                         "security=TLS\n"
                         "login=Automatic\n");
}

TEST_F(SettingsStoreTest, PasswordsRoundTripByteForByte)
{
    std::string printable;
    for (int c = 32; c <= 126; ++c)
        printable += static_cast<char>(c);
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::string passwords[] = {printable, everyByte, "", "x", "0123456789", " lead and trail "};

    TSettingsStore store(Path());
    for (const std::string &password : passwords) {
        TSettingsValues values = AllTicked();
        values.Password = password;
        store.Save(values);
        EXPECT_EQ(store.Load().Password, password) << password;
    }
}

TEST_F(SettingsStoreTest, UntickingABoxKeepsTheSavedTextInTheFile)
{
    TSettingsStore store(Path());
    store.Save(AllTicked());

    TSettingsValues unticked = AllTicked();
    unticked.SaveUser = unticked.SavePass = unticked.SaveServer = false;
    unticked.User = "other";
    unticked.Password = "changed";
    unticked.Server = "elsewhere";
    store.Save(unticked);

    const std::string file = ReadRaw();
    EXPECT_NE(file.find("saveusername=0\nusername=bob\n"), std::string::npos) << file;
    EXPECT_NE(file.find("savepassword=0\npassword=" + ScramblePassword("abc") + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find("saveserver=0\nserver=mail.example.org:110\n"), std::string::npos) << file;

    TSettingsValues expected = AllTicked();
    expected.SaveUser = expected.SavePass = expected.SaveServer = false;
    EXPECT_EQ(store.Load(), expected);
}

TEST_F(SettingsStoreTest, APasswordTheKeyringHoldsLeavesTheFileWhateverTheBox)
{
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        WriteRaw("; mine\n[settings]\npassword=" + ScramblePassword("old") + "\nkeep=1\n[other]\npassword=x\n" +
                 "[settings]\npassword=again\n");
        TSettingsStore store(Path());
        TSettingsValues values = AllTicked();
        values.SavePass = ticked;
        values.PasswordInKeyring = true;
        store.Save(values);
        const std::string file = ReadRaw();
        EXPECT_EQ(file.find("\npassword="), file.find("\npassword=x")) << "only the other section keeps one: " << file;
        EXPECT_NE(file.find("; mine\n[settings]\nkeep=1\n"), std::string::npos) << file;
        EXPECT_EQ(store.Load().Password, "");
        EXPECT_EQ(store.Load().SavePass, ticked);
    }
}

TEST_F(SettingsStoreTest, HandEditedFileReadsWhatItCanAndDefaultsTheRest)
{
    using namespace std::string_literals;
    WriteRaw("\x01\xfe junk\0line\n"
             "[SETTINGS]\n"
             "getheaders=yes\n"
             "GridLines=$1\n"
             "saveserver= 1\n"
             "server=host:995\n"
             "password=+#+%+\n" // odd length, not made by the scramble
             "username\n"s);
    const TSettingsValues values = TSettingsStore(Path()).Load();
    EXPECT_FALSE(values.GetHeaders);
    EXPECT_TRUE(values.Grid);
    EXPECT_TRUE(values.SaveServer);
    EXPECT_EQ(values.Server, "host:995");
    EXPECT_EQ(values.Password.size(), 2u);
    EXPECT_EQ(values.User, "");
    EXPECT_FALSE(values.SaveUser);
}

TEST_F(SettingsStoreTest, HeadersTickedByHandOpenTicked)
{
    WriteRaw("[settings]\ngetheaders=1\n");
    EXPECT_TRUE(TSettingsStore(Path()).Load().GetHeaders);
}

TEST_F(SettingsStoreTest, TheLoginMethodIsWrittenByNameAndAnythingElseReadsAsAutomatic)
{
    TSettingsStore store(Path());
    const std::pair<TLoginMethod, const char *> written[] = {{TLoginMethod::Password, "Password"},
                                                             {TLoginMethod::Scram, "SCRAM"},
                                                             {TLoginMethod::OAuth2, "OAuth2"},
                                                             {TLoginMethod::Apop, "APOP"},
                                                             {TLoginMethod::Automatic, "Automatic"}};
    for (const auto &[login, name] : written) {
        TSettingsValues values = AllTicked();
        values.Login = login;
        store.Save(values);
        EXPECT_NE(ReadRaw().find("\nlogin=" + std::string(name) + "\n"), std::string::npos) << ReadRaw();
        EXPECT_EQ(store.Load(), values) << name;
    }
    const std::pair<std::string, TLoginMethod> read[] = {
        {"scram", TLoginMethod::Scram}, {" oauth2 ", TLoginMethod::OAuth2},
        {"", TLoginMethod::Automatic},  {"SCRAM-SHA-256", TLoginMethod::Automatic},
        {"4", TLoginMethod::Automatic},
    };
    for (const auto &[stored, login] : read) {
        WriteRaw("[settings]\nlogin=" + stored + "\n");
        EXPECT_EQ(store.Load().Login, login) << stored;
    }
}

TEST_F(SettingsStoreTest, TheSecurityChoiceIsWrittenByNameAndAnythingElseReadsAsTls)
{
    TSettingsStore store(Path());
    const std::pair<TSecurity, const char *> written[] = {
        {secStartTls, "STARTTLS"}, {secNone, "None"}, {secTls, "TLS"}};
    for (const auto &[security, name] : written) {
        TSettingsValues values = AllTicked();
        values.Security = security;
        store.Save(values);
        EXPECT_NE(ReadRaw().find("\nsecurity=" + std::string(name) + "\n"), std::string::npos) << ReadRaw();
        EXPECT_EQ(store.Load(), values) << name;
    }

    const std::pair<std::string, TSecurity> read[] = {
        {"TLS", secTls},
        {"STARTTLS", secStartTls},
        {"None", secNone},
        {"none", secNone},
        {" StartTls\t", secStartTls},
        {"", secTls},
        {"SSL", secTls},
        {"None;", secTls},
        {"2", secTls},
        {"\xff\x01", secTls},
        {"NoneNone", secTls},
    };
    for (const auto &[stored, security] : read) {
        WriteRaw("[settings]\nsecurity=" + stored + "\n");
        EXPECT_EQ(store.Load().Security, security) << stored;
    }
    WriteRaw("[settings]\ngridlines=1\n");
    EXPECT_EQ(store.Load().Security, secTls) << "no key";
}

TEST_F(SettingsStoreTest, TrustedCertificatesRoundTripInASectionOfTheirOwn)
{
    TSettingsValues values = AllTicked();
    values.Certificates = {
        {"mail.example.org:995", Fingerprint(1)},
        {"Mail.Example.org:995", Fingerprint(2)}, // another line: names in the file ignore case
        {"[::1]:995", Fingerprint(3)},
        {"a=b;c\n[x]:1 %\t\x7f", Fingerprint(4)},
        {"h\xC3\xB6st:110", Fingerprint(5)},
    };
    TSettingsStore store(Path());
    store.Save(values);
    const std::string file = ReadRaw();
    const std::string section = "[certificates]\n"
                                "%4Dail.%45xample.org:995=" +
                                Fingerprint(2) +
                                "\n"
                                "%5B::1%5D:995=" +
                                Fingerprint(3) +
                                "\n"
                                "a%3Db%3Bc%0A%5Bx%5D:1%20%25%09%7F=" +
                                Fingerprint(4) +
                                "\n"
                                "h\xC3\xB6st:110=" +
                                Fingerprint(5) +
                                "\n"
                                "mail.example.org:995=" +
                                Fingerprint(1) + "\n";
    ASSERT_TRUE(file.ends_with("\nsecurity=TLS\nlogin=Automatic\n" + section)) << file;
    EXPECT_EQ(store.Load(), values);

    // A new certificate for a server replaces the old one's line.
    values.Certificates["[::1]:995"] = Fingerprint(9);
    store.Save(values);
    EXPECT_EQ(store.Load(), values);
    EXPECT_NE(ReadRaw().find("\n%5B::1%5D:995=" + Fingerprint(9) + "\n"), std::string::npos) << ReadRaw();
    EXPECT_EQ(ReadRaw().size(), file.size());
}

TEST_F(SettingsStoreTest, CertificateLinesNotWrittenByTheStoreAreSkippedAndKept)
{
    const std::string before = "[settings]\n"
                               "gridlines=1\n"
                               "[certificates]\n"
                               "; comment=" +
                               Fingerprint(1) +
                               "\n"
                               "good:995=" +
                               Fingerprint(2) +
                               "\n"
                               "hand:995= " +
                               Fingerprint(3, true) +
                               " \n"
                               "Upper:995=" +
                               Fingerprint(4) +
                               "\n"
                               "low%3dhex:1=" +
                               Fingerprint(5) +
                               "\n"
                               "broken%zz:1=" +
                               Fingerprint(6) +
                               "\n"
                               "cut%3:1=" +
                               Fingerprint(7) +
                               "\n"
                               "%6Eeedless:1=" +
                               Fingerprint(8) +
                               "\n"
                               "short:995=AA:BB\n"
                               "colons:995=" +
                               std::string(95, ':') +
                               "\n"
                               "empty:995=\n"
                               "=" +
                               Fingerprint(10) +
                               "\n"
                               "good:995=" +
                               Fingerprint(11) + "\n";
    WriteRaw(before);
    TSettingsStore store(Path());
    TSettingsValues values = store.Load();
    const std::map<std::string, std::string> read = {{"good:995", Fingerprint(2)}, {"hand:995", Fingerprint(3)}};
    EXPECT_EQ(values.Certificates, read);
    EXPECT_TRUE(values.Grid);

    // What was read and is unchanged is not written again; nothing is lost.
    values.Certificates["new:110"] = Fingerprint(12);
    values.Certificates["empty:1"] = "";
    values.Certificates[""] = Fingerprint(13);
    values.Certificates["bad:1"] = "not a fingerprint";
    store.Save(values);
    const std::string after = ReadRaw();
    const size_t section = before.find("[certificates]");
    EXPECT_EQ(after.substr(after.find("[certificates]")), before.substr(section) + "new:110=" + Fingerprint(12) + "\n");
    values.Certificates.erase("empty:1");
    values.Certificates.erase("");
    values.Certificates.erase("bad:1");
    EXPECT_EQ(store.Load(), values);
}

TEST_F(SettingsStoreTest, AFileFromBeforeLoadsAsItWasAndKeepsItsOtherLines)
{
    const std::string before = "; my settings\n"
                               "[settings]\n"
                               "saveusername=1\n"
                               "username=bob\n"
                               "saveserver=1\n"
                               "server=mail.example.org\n"
                               "getheaders=1\n"
                               "gridlines=1\n"
                               "\n"
                               "[other]\n"
                               "keep=me\n";
    WriteRaw(before);
    TSettingsStore store(Path());
    TSettingsValues expected;
    expected.SaveUser = expected.SaveServer = expected.GetHeaders = expected.Grid = true;
    expected.User = "bob";
    expected.Server = "mail.example.org";
    const TSettingsValues values = store.Load();
    EXPECT_EQ(values, expected);

    store.Save(values);
    EXPECT_EQ(ReadRaw(), "; my settings\n"
                         "[settings]\n"
                         "saveusername=1\n"
                         "username=bob\n"
                         "saveserver=1\n"
                         "server=mail.example.org\n"
                         "getheaders=1\n"
                         "gridlines=1\n"
                         "savepassword=0\n"
                         "security=TLS\n"
                         "login=Automatic\n"
                         "\n"
                         "[other]\n"
                         "keep=me\n");
    EXPECT_EQ(store.Load(), expected);
}

TEST_F(SettingsStoreTest, UnwritableFileStopsTheSaveWithUnableToWriteTo)
{
    WriteRaw("");
    const QString path = Path() + "/Pelorin.ini"; // under a plain file
    TSettingsStore store(path);
    try {
        store.Save(AllTicked());
        FAIL() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
    }
}

TEST_F(SettingsStoreTest, DefaultPathFollowsXdgConfigHome)
{
    const TScopedEnv home("HOME", Dir.filePath("home").toLocal8Bit());
    {
        const TScopedEnv xdg("XDG_CONFIG_HOME", Dir.filePath("config").toLocal8Bit());
        EXPECT_EQ(TSettingsStore::DefaultSettingsPath(), Dir.filePath("config/Pelorin/Pelorin.ini"));
    }
    for (const std::optional<QByteArray> &unusable :
         {std::optional<QByteArray>(), std::optional<QByteArray>(""), std::optional<QByteArray>("relative/config")}) {
        const TScopedEnv xdg("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(TSettingsStore::DefaultSettingsPath(), Dir.filePath("home/.config/Pelorin/Pelorin.ini"));
    }
}

TEST_F(SettingsStoreTest, FirstSaveCreatesAPrivateFolderAndFile)
{
    const TScopedEnv xdg("XDG_CONFIG_HOME", Dir.filePath("config").toLocal8Bit());
    TSettingsStore store;
    EXPECT_EQ(store.FileName(), Dir.filePath("config/Pelorin/Pelorin.ini"));
    EXPECT_EQ(store.Load(), TSettingsValues{});
    EXPECT_FALSE(QFile::exists(Dir.filePath("config")));

    store.Save(AllTicked());
    struct stat file
    {
    }, folder{};
    ASSERT_EQ(::stat(QFile::encodeName(store.FileName()).constData(), &file), 0);
    ASSERT_EQ(::stat(QFile::encodeName(Dir.filePath("config/Pelorin")).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(store.Load(), AllTicked());
}

} // namespace
