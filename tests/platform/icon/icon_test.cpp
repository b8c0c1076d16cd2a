// icon: .info files found like any name, their fields and tool types, and every kind
// of file that is not an icon giving NULL with IoErr set.
#include "endssoon.h"
#include "tempdir.h"

#include <marsh/ext/icon.h>

#include <marsh/dos.h>
#include <marsh/ext/dos.h>
#include <marsh/icon.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pqtest::TempDir;

// Mixes what the parser has to put up with: one CRLF line among LF lines, a comment, a blank line,
// blanks before and after an entry, and a picture name whose case differs from the file on disk.
constexpr char GOOD_ICON[] =
    "#icon 1\r\n"
    "# the mascot\n"
    "type tool\n"
    "defaulttool PROGDIR:Pondquill\n"
    "image pondquill.PNG\n"
    "stack 65536\n"
    "\n"
    "tooltype GIFFILE=PROGDIR:Fernook.gif\n"
    "tooltype BACKDROP\n"
    "tooltype (SCALE=50)\n"
    "tooltype TIMEFACTOR=\n"
    "  tooltype   BUBBLEPOS=right  \n"
    "tooltype GFX=1\n";

// Points PROGDIR: at a fresh temporary folder for each test, so names such as PROGDIR:Bad reach
// files the test wrote itself. TearDown resets it while dir still exists, because members are
// destroyed after TearDown has run.
class Icons : public ::testing::Test {
protected:
    void SetUp() override { MarshSetProgDir(dir.path().c_str()); }
    void TearDown() override { MarshSetProgDir(nullptr); }
    TempDir dir;
};

TEST_F(Icons, FieldsAndToolTypesOfAGoodIcon)
{
    // The file is written as Pondquill.info and asked for as PROGDIR:pondquill, so the lookup has
    // to add .info and ignore case.
    dir.write("Pondquill.info", GOOD_ICON);
    dir.write("Pondquill.png", "png");
    struct DiskObject *icon = GetDiskObject("PROGDIR:pondquill");
    ASSERT_NE(icon, nullptr) << IoErr();
    EXPECT_EQ(icon->do_Version, 1);
    EXPECT_EQ(icon->do_Type, WBTOOL);
    EXPECT_STREQ(icon->do_DefaultTool, "PROGDIR:Pondquill");
    EXPECT_EQ(icon->do_StackSize, 65536);
    ASSERT_NE(icon->do_ImageFile, nullptr);
    // The icon says pondquill.PNG, but the path handed out carries the spelling found on disk.
    EXPECT_EQ(std::string(icon->do_ImageFile), dir / "Pondquill.png");

    struct {
        const char *name;
        // An entry without a value, or with nothing after its equals sign, is present and gives an
        // empty string; NULL is kept for entries that are absent.
        const char *want;  // NULL: absent
    } const cases[] = {
        {"GIFFILE", "PROGDIR:Fernook.gif"},
        {"giffile", "PROGDIR:Fernook.gif"},
        {"BACKDROP", ""},
        {"SCALE", nullptr},  // switched off by its parentheses
        {"(SCALE", nullptr},
        {"TIMEFACTOR", ""},
        {"BUBBLEPOS", "right"},  // blanks around the entry are not part of it
        {"GF", nullptr},         // a prefix of another entry's name
        {"GIF", nullptr},
        {"STRINGS", nullptr},
    };
    for (const auto &c : cases) {
        const char *got = FindToolType(icon->do_ToolTypes, c.name);
        // Absent and missing entries are told apart before the string comparison, so each failure
        // names the entry and what was wrong with it.
        if (!c.want)
            EXPECT_EQ(got, nullptr) << c.name << " gave " << got;
        else if (!got)
            ADD_FAILURE() << c.name << " not found, wanted " << c.want;
        else
            EXPECT_STREQ(got, c.want) << c.name;
    }
    FreeDiskObject(icon);
    // Freeing NULL has to be harmless; WhatIsNoIconGivesNull relies on it in each round.
    FreeDiskObject(nullptr);
}

TEST_F(Icons, NamesAreFoundLikeFilesAndPicturesMayBeMissing)
{
    dir.write("Docs/Notes.info", "#icon 1\ntype project\nimage ../art/missing.png\n");
    const BPTR docs = Lock((dir / "docs").c_str(), SHARED_LOCK);
    ASSERT_NE(docs, 0u);
    // With docs as the current directory, the bare name NOTES is looked up there. The old
    // directory is put back before docs is unlocked, and both happen before the next ASSERT, so a
    // failed lookup cannot leave the process inside the temporary folder.
    const BPTR old = CurrentDir(docs);
    struct DiskObject *icon = GetDiskObject("NOTES");
    CurrentDir(old);
    UnLock(docs);
    ASSERT_NE(icon, nullptr) << IoErr();
    EXPECT_EQ(icon->do_Type, WBPROJECT);
    // Fields the icon leaves out are still usable: an empty default tool instead of NULL, and a
    // tool type array holding just its closing NULL.
    EXPECT_STREQ(icon->do_DefaultTool, "");
    ASSERT_NE(icon->do_ToolTypes, nullptr);
    EXPECT_EQ(icon->do_ToolTypes[0], nullptr);
    ASSERT_NE(icon->do_ImageFile, nullptr);
    // A picture that does not exist keeps the name as written, joined to the icon's folder and not
    // tidied: the .. stays in, and Docs has its spelling from disk.
    EXPECT_EQ(std::string(icon->do_ImageFile), dir / "Docs/../art/missing.png");
    FreeDiskObject(icon);
}

TEST_F(Icons, WhatIsNoIconGivesNull)
{
    struct {
        const char *name;
        // A std::string because some cases hold NUL bytes. Those give their length explicitly (8 +
        // 11 + 3 = 22 for "binary"), since a plain literal would end at the first NUL.
        std::string bytes;
    } const cases[] = {
        {"empty", ""},
        {"cut in its first line", "#ic"},
        {"no header", "type tool\n"},
        {"another version", "#icon 2\ntype tool\n"},
        {"unknown line", "#icon 1\ncolour red\n"},
        {"unknown type", "#icon 1\ntype robot\n"},
        {"tool type without text", "#icon 1\ntooltype   \n"},
        {"picture without name", "#icon 1\nimage\n"},
        {"bad stack", "#icon 1\nstack lots\n"},
        {"binary", std::string("#icon 1\ntooltype A=\0\x01\x02", 22)},
        {"binary data", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"too large", "#icon 1\n" + std::string(70000, '#') + "\n"},
    };
    for (const auto &c : cases) {
        dir.write("Bad.info", c.bytes);
        // Cleared in each round, or the error of the round before would satisfy the check below.
        SetIoErr(0);
        struct DiskObject *icon = GetDiskObject("PROGDIR:Bad");
        EXPECT_EQ(icon, nullptr) << c.name;
        EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE) << c.name;
        // Does nothing when the test passes, and frees the icon if one was returned after all.
        FreeDiskObject(icon);
    }
    SetIoErr(0);
    // A missing file is a different error from a file that is no icon, so callers can tell the two
    // apart.
    EXPECT_EQ(GetDiskObject("PROGDIR:Absent"), nullptr);
    EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
}

// The picture's file is read through the platform's reader: a FIFO, a device or a
// folder where the PNG belongs is no picture, and says so at once instead of holding
// the caller (a FIFO with a stalled writer held fopen's reads for good).
TEST_F(Icons, APictureThatIsNoPlainFileIsNoPicture)
{
    const std::string picture = dir / "picture.png";
    dir.write("Thing.info", "#icon 1\ntype tool\nimage picture.png\n");
    // The icon loads although its picture does not exist yet; the picture is read later, by
    // MarshReadIconImage. One icon therefore serves all the rounds below.
    struct DiskObject *icon = GetDiskObject("PROGDIR:Thing");
    ASSERT_NE(icon, nullptr);
    // Each maker puts something at the picture's path and returns a descriptor to close later, -1
    // when there is none, or -2 when the setup itself failed.
    const std::function<int()> makers[] = {
        [&] {
            mkfifo(picture.c_str(), 0600);
            // Opened for reading and writing so that open does not wait for a reader. While this
            // descriptor stays open the FIFO has no end of file: a reader gets four bytes and
            // would then wait.
            const int writer = open(picture.c_str(), O_RDWR | O_NONBLOCK);
            (void)!write(writer, "\x89PNG", 4);
            return writer;
        },
        [&] { return symlink("/dev/zero", picture.c_str()) == 0 ? -1 : -2; },
        [&] { return mkdir(picture.c_str(), 0700) == 0 ? -1 : -2; },
    };
    const char *names[] = {"a FIFO that stalls", "a link to /dev/zero", "a folder"};
    for (size_t i = 0; i < std::size(makers); i++) {
        const int writer = makers[i]();
        ASSERT_NE(writer, -2) << names[i];
        struct MarshIconImage *image = nullptr;
        LONG error = 0;  // the reading thread's own
        // The read runs under a two-second limit. IoErr is taken inside the lambda because the
        // error belongs to the thread that did the reading, and this thread's own value would say
        // nothing.
        ASSERT_TRUE(endsWithin(std::chrono::seconds(2), [&] {
            image = MarshReadIconImage(icon);
            error = IoErr();
        })) << names[i];
        EXPECT_EQ(image, nullptr) << names[i];
        EXPECT_EQ(error, ERROR_OBJECT_WRONG_TYPE) << names[i];
        MarshFreeIconImage(image);
        if (writer >= 0)
            close(writer);
        // Clears the path for the next maker. For the link this removes the link itself, not
        // /dev/zero.
        std::filesystem::remove(picture);
    }
    // The counterpart to the refusals: the same icon and the same path work as soon as a plain PNG
    // is there, so an earlier failure is not remembered.
    std::filesystem::copy_file(PQ_ICON_PICTURE, picture);
    struct MarshIconImage *image = MarshReadIconImage(icon);
    ASSERT_NE(image, nullptr) << "a real PNG, read from memory";
    EXPECT_GT(image->width, 0u);
    MarshFreeIconImage(image);
    FreeDiskObject(icon);
}

TEST(ToolTypes, LookupsOnHandMadeArrays)
{
    // Needs no icon file: FindToolType works on any array of strings that ends with NULL, and a
    // NULL array counts as empty.
    CONST_STRPTR const types[] = {"(OFF)", "ON=yes|no", "PLAIN", nullptr};
    EXPECT_EQ(FindToolType(types, "OFF"), nullptr);
    EXPECT_STREQ(FindToolType(types, "on"), "yes|no");
    EXPECT_STREQ(FindToolType(types, "PLAIN"), "");
    EXPECT_EQ(FindToolType(nullptr, "ON"), nullptr);

    // clang-format off
    struct {
        // typeString is a list of alternatives split at the bars, and value must equal one of them
        // whole, ignoring case. So "ye" and the full "yes|no" fail, while the empty value matches
        // the gap in "a||b".
        const char *typeString, *value;
        BOOL want;
    } const matches[] = {
        {"yes|no", "YES", TRUE}, {"yes|no", "no", TRUE}, {"yes|no", "ye", FALSE},
        {"yes|no", "yes|no", FALSE}, {"", "", TRUE}, {"a||b", "", TRUE}, {"abc", "abcd", FALSE},
    };
    // clang-format on
    for (const auto &m : matches)
        EXPECT_EQ(MatchToolValue(m.typeString, m.value), m.want) << m.typeString << " / " << m.value;
}

}  // namespace
