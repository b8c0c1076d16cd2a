// dos names and locks: PROGDIR:, the case-insensitive second lookup, and relative
// names following the current directory through CurrentDir, DupLock and UnLock.
#include "tempdir.h"

#include <marsh/dos.h>
#include <marsh/ext/dos.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

using pqtest::TempDir;

// Gives the resolved path, or a text with the error code, so that a failed lookup appears in the
// comparison message instead of as an empty string.
std::string hostPath(const char *name, ULONG flags = MARSH_PATH_EXISTING)
{
    char buffer[PATH_MAX];
    return MarshHostPath(name, buffer, sizeof buffer, flags) ? buffer : "(not found: " + std::to_string(IoErr()) + ")";
}

// Reads 256 bytes at most, enough for the short words these tests store. A failed open comes back
// as text with its code, which lets a test expect "(no file: 205)" like any other content.
std::string contentsOf(const char *name)
{
    const BPTR file = Open(name, MODE_OLDFILE);
    if (!file)
        return "(no file: " + std::to_string(IoErr()) + ")";
    char buffer[256];
    const LONG got = Read(file, buffer, sizeof buffer);
    Close(file);
    return got < 0 ? "(read error)" : std::string(buffer, static_cast<size_t>(got));
}

// Points PROGDIR: at a fresh folder for each test. TearDown takes the override away again, which
// IsTheExecutablesDirectory needs because it expects the default. The folder is a member, so it
// outlives the override.
class ProgDir : public ::testing::Test {
protected:
    void SetUp() override { MarshSetProgDir(dir.path().c_str()); }
    void TearDown() override { MarshSetProgDir(nullptr); }
    TempDir dir;
};

TEST_F(ProgDir, NamesFindTheirFilesWhateverTheCase)
{
    dir.write("Fernook.gif", "gif");
    dir.write("Catalogs/deutsch/Pondquill.catalog", "catalog");
    dir.write("Über.txt", "umlaut");
    dir.write("\311t\351.txt", "latin-1");  // "Été" in Latin-1, as an older system named it
    // Two names that differ only in case need a file system that tells them apart. Each exact
    // spelling must find its own file; "Ab" matches neither exactly, and "AB" comes first because
    // 'A' (0x41) sorts before 'a' (0x61).
    dir.write("Twin/ab", "lower");
    dir.write("Twin/AB", "upper");
    struct {
        const char *name;
        const char *want;
    } const cases[] = {
        {"PROGDIR:Fernook.gif", "gif"},
        {"PROGDIR:fernook.GIF", "gif"},
        {"progdir:FERNOOK.gif", "gif"},
        {"PROGDIR:catalogs/DEUTSCH/pondquill.CATALOG", "catalog"},
        {"PROGDIR:./Catalogs//deutsch/Pondquill.catalog", "catalog"},
        {"PROGDIR:über.TXT", "umlaut"},
        {"PROGDIR:\351T\311.TXT", "latin-1"},  // bytes that are no UTF-8 fold as Latin-1
        {"PROGDIR:Twin/ab", "lower"},
        {"PROGDIR:Twin/AB", "upper"},
        {"PROGDIR:Twin/Ab", "upper"},  // several match: the first in byte order
    };
    for (const auto &c : cases)
        EXPECT_EQ(contentsOf(c.name), c.want) << c.name;
    EXPECT_EQ(contentsOf("PROGDIR:Fernook.png"), "(no file: 205)");
}

TEST_F(ProgDir, NewFilesReuseAnEntryOfAnotherCase)
{
    dir.write("Notes.txt", "old");
    // Must open the existing Notes.txt rather than create a second file beside it. The lookup then
    // returns the spelling on disk, whereas a name that matches nothing keeps the spelling it was
    // given.
    const BPTR file = Open("PROGDIR:NOTES.TXT", MODE_NEWFILE);
    ASSERT_NE(file, 0u);
    Write(file, "new", 3);
    Close(file);
    EXPECT_EQ(dir.read("Notes.txt"), "new");
    EXPECT_EQ(hostPath("PROGDIR:notes.txt"), dir / "Notes.txt");
    EXPECT_EQ(hostPath("PROGDIR:Fresh.txt", MARSH_PATH_MAY_BE_NEW), dir / "Fresh.txt");
}

TEST(ProgDirDefault, IsTheExecutablesDirectory)
{
    char exe[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
    std::string want = exe;
    // Cuts at the last slash, so the expected folder has no slash at its end.
    want.resize(want.rfind('/'));
    EXPECT_EQ(hostPath("PROGDIR:"), want);
}

TEST(CurrentDirectory, RelativeNamesFollowIt)
{
    TempDir first, second;
    first.write("where.txt", "first");
    second.write("Sub/where.txt", "second");

    const BPTR firstLock = Lock(first.path().c_str(), SHARED_LOCK);
    ASSERT_NE(firstLock, 0u);
    // CurrentDir hands back the lock that was current before. It is kept so that the test can
    // restore it at the end.
    const BPTR original = CurrentDir(firstLock);
    EXPECT_EQ(contentsOf("where.txt"), "first");
    EXPECT_EQ(hostPath(""), first.path());

    // A lock on a folder found without regard to case, then a copy of it.
    const std::string subName = second.path() + "/sub";
    const BPTR subLock = Lock(subName.c_str(), SHARED_LOCK);
    ASSERT_NE(subLock, 0u);
    const BPTR copy = DupLock(subLock);
    // The copy has to stay usable after its source is released; the steps below work through the
    // copy alone.
    UnLock(subLock);
    EXPECT_EQ(CurrentDir(copy), firstLock);
    EXPECT_EQ(contentsOf("WHERE.txt"), "second");
    EXPECT_EQ(hostPath("where.txt"), second.path() + "/Sub/where.txt");

    // The original directory is put back before the two locks are released, so neither is freed
    // while it is still current. The last check relies on the starting directory having no
    // where.txt.
    EXPECT_EQ(CurrentDir(original), copy);
    UnLock(copy);
    UnLock(firstLock);
    EXPECT_EQ(contentsOf("where.txt"), "(no file: 205)");
}

TEST(CurrentDirectory, LocksOnMissingObjectsFail)
{
    TempDir dir;
    SetIoErr(0);
    const std::string name = dir / "absent";
    EXPECT_EQ(Lock(name.c_str(), SHARED_LOCK), 0u);
    EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
    SetIoErr(0);
    // Readable memory that no Lock call returned. DupLock has to recognise that it is no lock and
    // report it through IoErr.
    ULONG notALock[8] = {};
    EXPECT_EQ(DupLock(reinterpret_cast<BPTR>(notALock)), 0u);
    EXPECT_EQ(IoErr(), ERROR_INVALID_LOCK);
}

}  // namespace
