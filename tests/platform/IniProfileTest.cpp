/*
 * Checks reading and writing of an ini settings file against the bytes on disk: a test puts raw
 * content into a temporary folder, works on it through a TIniProfile and often compares the whole
 * file afterwards. Whole-file comparison shows that an edit touches its own line and keeps
 * comments, order, line ends and junk. A write reaches the disk at once, with no separate save
 * step. One that fails must throw EIniFileException and leave the former content as it was.
 */
#include "platform/IniProfile.h"
#include "RawFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class IniProfileTest : public ::testing::Test
{
protected:
    QString PathOf(const QString &name) const { return Dir.filePath(name); }
    QString Path() const { return PathOf("Pelorin.ini"); }

    void WriteRaw(const std::string &bytes) const { ASSERT_TRUE(WriteRawFile(Path(), bytes)); }
    std::string ReadRaw() const { return ReadRawFile(Path()); }

    // Gives the permission bits alone, as the mask removes the file type. A path that cannot be
    // examined gives -1, which equals no expected mode.
    static int ModeOf(const QString &path)
    {
        // The struct keyword is needed because stat is the name of a function too.
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return static_cast<int>(info.st_mode & 0777);
    }

    // Hidden entries are listed too, so a leftover temporary file shows up even if its name starts
    // with a dot.
    QStringList Entries() const
    {
        return QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir Dir;
};

TEST_F(IniProfileTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    const TIniProfile profile(Path());
    EXPECT_TRUE(profile.ReadBool("settings", "gridlines", true));
    EXPECT_FALSE(profile.ReadBool("settings", "gridlines", false));
    EXPECT_EQ(profile.ReadString("settings", "username", "none"), "none");
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(IniProfileTest, ValuesRoundTripAsTheRawBytesAfterTheEqualsSign)
{
    const std::string values[] = {
        "",      ";not a comment",    "a,b,c", "\"odd quote", "\"quoted\"", "@=x==",
        "\\n\\", " blank both ends ", "#",     "[section]",   "\t",         "\xff\x01 bytes",
    };
    // One profile writes all the values in turn, so each round must replace the line of the round
    // before. The file stays two lines long.
    TIniProfile profile(Path());
    for (const std::string &value : values) {
        profile.WriteString("settings", "password", value);
        EXPECT_EQ(ReadRaw(), "[settings]\npassword=" + value + "\n");
        EXPECT_EQ(profile.ReadString("settings", "password", "default"), value);
    }
}

TEST_F(IniProfileTest, ALineBreakInAValueCannotAddLines)
{
    TIniProfile profile(Path());
    profile.WriteString("settings", "server", "host\n[other]\r\nkey=1");
    // Each CR or LF becomes one blank: one after "host", two after "[other]". The bracketed name
    // stays inside the value and opens no section.
    EXPECT_EQ(ReadRaw(), "[settings]\nserver=host [other]  key=1\n");
}

TEST_F(IniProfileTest, EditsOnlyItsOwnKeysAndKeepsEverythingElse)
{
    WriteRaw("; written by hand\n"
             "top=level\n"
             "[Other]\n"
             "username=theirs\n"
             "[SETTINGS]\n"
             "; keep me\n"
             " SaveUserName = 0\n"
             "extra=1\n"
             "\n"
             "[tail]\n"
             "x=y\n");
    TIniProfile profile(Path());
    // The key is found despite its case and the blanks around it. Text before the equals sign is
    // kept and all after it replaced, so " SaveUserName = 0" becomes " SaveUserName =1".
    profile.WriteBool("settings", "saveusername", true);
    // The username in [Other] does not count, so a new line is added. It goes after the last line
    // with content, ahead of the blank line that sets off [tail].
    profile.WriteString("settings", "username", "me");
    EXPECT_EQ(ReadRaw(), "; written by hand\n"
                         "top=level\n"
                         "[Other]\n"
                         "username=theirs\n"
                         "[SETTINGS]\n"
                         "; keep me\n"
                         " SaveUserName =1\n"
                         "extra=1\n"
                         "username=me\n"
                         "\n"
                         "[tail]\n"
                         "x=y\n");
    EXPECT_EQ(profile.ReadString("other", "username", ""), "theirs");
    EXPECT_EQ(profile.ReadString("Settings", "USERNAME", ""), "me");
    EXPECT_EQ(profile.ReadString("settings", "top", "none"), "none"); // keys before any section belong to none
}

TEST_F(IniProfileTest, NamesMatchWithoutRegardToCaseAndTheFirstKeyWins)
{
    WriteRaw("[Settings]\nGetHeaders=1\ngetheaders=0\n[settings]\ngridlines=1\ngetheaders=0\n");
    TIniProfile profile(Path());
    EXPECT_TRUE(profile.ReadBool("settings", "getheaders", false));
    EXPECT_TRUE(profile.ReadBool("SETTINGS", "gridlines", false)); // a second section of the name is read too

    // Changes the first of the repeated keys, the one a read returns; the other two keep their
    // values.
    profile.WriteBool("settings", "getheaders", false);
    // A new key goes to the end of the first section of that name, not the second.
    profile.WriteBool("settings", "newkey", true);
    EXPECT_EQ(ReadRaw(), "[Settings]\nGetHeaders=0\ngetheaders=0\nnewkey=1\n[settings]\ngridlines=1\ngetheaders=0\n");
}

TEST_F(IniProfileTest, ASectionListsEachKeyOnceInFileOrderWithTheValueReadStringGives)
{
    const TIniProfile profile(Path());
    EXPECT_TRUE(profile.ReadSection("certificates").empty()) << "no file";
    EXPECT_FALSE(QFile::exists(Path()));

    // The profile was made before the file existed and must still see this content.
    WriteRaw("top=0\n"
             "[certificates]\n"
             "; a=comment\n"
             "b=2\n"
             " a = 1 \n"
             "B=3\n"
             "no equals sign\n"
             "=no key\n"
             "c=x=y;z\r\n"
             "[other]\n"
             "e=4\n"
             "[ Certificates ]\n"
             "d=5\n"
             "A=6");
    // B=3 repeats b and A=6 repeats a, so the first values stand. Blanks around the key a are
    // dropped but kept in its value, and the CR is not part of c's value. The comment, the line
    // without an equals sign and the one without a key are skipped. [ Certificates ] continues the
    // section and adds d.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"b", "2"}, {"a", " 1 "}, {"c", "x=y;z"}, {"d", "5"}};
    EXPECT_EQ(profile.ReadSection("CERTIFICATES"), expected);
    for (const auto &[key, value] : expected)
        EXPECT_EQ(profile.ReadString("certificates", key, "none"), value) << key;
    EXPECT_TRUE(profile.ReadSection("missing").empty());
}

TEST_F(IniProfileTest, BooleansAreIntegersAndAnythingElseGivesTheDefault)
{
    struct TCase
    {
        const char *Stored;
        bool WhenDefaultFalse;
        bool WhenDefaultTrue;
    };
    // Where both columns agree, the text was read as a number, with anything but zero true; where
    // they differ, the default came through. Leading blanks, a minus sign and the prefixes $ and
    // 0x are accepted. A trailing blank, words, an empty value and a number too large for 32 bits
    // are not.
    const TCase cases[] = {
        {"1", true, true},   {"0", false, false},   {"-1", true, true},           {"$10", true, true},
        {" 2", true, true},  {"0x0", false, false}, {"yes", false, true},         {"", false, true},
        {"1 ", false, true}, {"true", false, true}, {"99999999999", false, true},
    };
    TIniProfile profile(Path());
    for (const TCase &c : cases) {
        profile.WriteString("settings", "getheaders", c.Stored);
        EXPECT_EQ(profile.ReadBool("settings", "getheaders", false), c.WhenDefaultFalse) << c.Stored;
        EXPECT_EQ(profile.ReadBool("settings", "getheaders", true), c.WhenDefaultTrue) << c.Stored;
    }
    profile.WriteBool("settings", "getheaders", true);
    EXPECT_EQ(ReadRaw(), "[settings]\ngetheaders=1\n");
}

TEST_F(IniProfileTest, KeepsTheFilesLineEndingsAndAByteOrderMark)
{
    // The last line has no line end, so adding [third] must first complete it; otherwise the new
    // section would run on from "x=1". Added lines take the CR LF of the file.
    WriteRaw("\xEF\xBB\xBF[settings]\r\nserver=a\r\n[other]\r\nx=1");
    TIniProfile profile(Path());
    EXPECT_EQ(profile.ReadString("settings", "server", ""), "a");
    profile.WriteString("settings", "server", "b");
    profile.WriteString("settings", "username", "u");
    profile.WriteString("third", "k", "v");
    EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[settings]\r\nserver=b\r\nusername=u\r\n[other]\r\nx=1\r\n[third]\r\nk=v\r\n");
}

TEST_F(IniProfileTest, JunkIsReadSafelyAndKeptOnWrite)
{
    std::string junk;
    // 151 is odd and so shares no factor with 256: the 4096 steps produce each byte value sixteen
    // times, in a mixed order that is the same on every run.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 151 + 7) % 256);
    junk += "\n[settings\nno equals sign here\n[]\n=value without key\n[settings]\ngridlines=1\n";
    WriteRaw(junk);
    TIniProfile profile(Path());
    EXPECT_TRUE(profile.ReadBool("settings", "gridlines", false));
    EXPECT_EQ(profile.ReadString("settings", "server", "none"), "none");
    profile.WriteBool("settings", "gridlines", false);
    // Takes off the final "1\n" and puts "0\n" in its place; everything before that digit must be
    // unchanged.
    EXPECT_EQ(ReadRaw(), junk.substr(0, junk.size() - 2) + "0\n");
}

TEST_F(IniProfileTest, AFileTooLargeToReadGivesDefaultsAndIsNotReplaced)
{
    std::string huge = "[settings]\ngridlines=1\n";
    huge.resize(TIniProfile::MaxFileSize + 1, 'x');
    WriteRaw(huge);
    TIniProfile profile(Path());
    // The file says 1 and the default is false, so a result of true would mean that the file had
    // been read.
    EXPECT_FALSE(profile.ReadBool("settings", "gridlines", false));
    try {
        profile.WriteBool("settings", "gridlines", false);
        FAIL() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Path().toStdString());
    }
    EXPECT_EQ(ReadRaw(), huge);
}

TEST_F(IniProfileTest, AFileOfTheLargestSizeIsReadToItsLastByte)
{
    // The file is read in pieces; the key on its last line lies in the last one.
    const std::string tail = "server=last";
    std::string full = "[settings]\n;";
    // Leaves room for the line break and the tail, so that the total is exactly MaxFileSize. The
    // semicolon makes the filler one long comment.
    full.resize(TIniProfile::MaxFileSize - tail.size() - 1, 'x');
    full += "\n" + tail;
    ASSERT_EQ(full.size(), static_cast<size_t>(TIniProfile::MaxFileSize));
    WriteRaw(full);
    EXPECT_EQ(TIniProfile(Path()).ReadString("settings", "server", "none"), "last");
}

TEST_F(IniProfileTest, FileIsReadableByItsOwnerOnlyInFoldersOfItsOwn)
{
    const QString path = PathOf("new/deeper/Pelorin.ini");
    TIniProfile profile(path);
    profile.WriteBool("settings", "gridlines", true);
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(PathOf("new")), 0700);
    EXPECT_EQ(ModeOf(PathOf("new/deeper")), 0700);

    WriteRaw("[settings]\n");
    // Gives others read access first, to show that a write brings an existing file back to 0600
    // too.
    ASSERT_TRUE(QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    TIniProfile existing(Path());
    existing.WriteBool("settings", "gridlines", true);
    EXPECT_EQ(ModeOf(Path()), 0600);
}

TEST_F(IniProfileTest, UnwritableLocationGivesUnableToWriteTo)
{
    WriteRaw("[settings]\n");
    const QString underAFile = Path() + "/Pelorin.ini"; // its folder is a plain file
    const QString aFolder = Dir.path();                 // the file itself is a folder
    for (const QString &path : {underAFile, aFolder}) {
        TIniProfile profile(path);
        try {
            profile.WriteString("settings", "username", "me");
            // Unlike FAIL(), this does not leave the test, so the second path is still tried.
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const EIniFileException &error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.toStdString());
        }
    }
    EXPECT_EQ(ReadRaw(), "[settings]\n");
}

TEST_F(IniProfileTest, ReadOnlyFolderGivesUnableToWriteTo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(QDir(Dir.path()).mkdir("locked"));
    const QString path = PathOf("locked/Pelorin.ini");
    ASSERT_TRUE(QFile::setPermissions(PathOf("locked"), QFile::ReadOwner | QFile::ExeOwner));
    TIniProfile profile(path);
    EXPECT_THROW(profile.WriteBool("settings", "gridlines", true), EIniFileException);
    EXPECT_FALSE(QFile::exists(path));
    // Write access is given back so that the temporary folder can be removed with whatever lies in
    // this one.
    QFile::setPermissions(PathOf("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A write that fails halfway, as on a full disk, leaves the old file whole and
// no partial file beside it. The process's file size limit stands in for the
// full disk, which works even for root.
TEST_F(IniProfileTest, FailedWriteLeavesTheOldFileWhole)
{
    const std::string before = "; theirs\n[settings]\nusername=old\n";
    WriteRaw(before);
    TIniProfile profile(Path());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call fails instead, and the profile sees an ordinary error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so the saved one can be put back without privileges. 4096
    // bytes are far fewer than the 100000 to be written.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Kept in a flag and checked later: the limit holds for the whole process, so it is lifted
    // before any further assertion runs.
    bool raised = false;
    try {
        profile.WriteString("settings", "username", std::string(100000, 'u'));
    } catch (const EIniFileException &error) {
        raised = std::string(error.what()) == "Unable to write to " + Path().toStdString();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadRaw(), before);
    EXPECT_EQ(Entries(), QStringList{"Pelorin.ini"});
}

} // namespace
