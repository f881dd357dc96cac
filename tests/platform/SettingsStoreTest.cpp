#include "platform/SettingsStore.h"
#include "RawFile.h"

#include "platform/PasswordScrambler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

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
                             "gridlines=0\n");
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
                         "gridlines=0\n");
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
