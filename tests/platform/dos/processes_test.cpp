// dos and processes: a process started with CreateNewProc takes its creator's current
// directory as it is, so its relative names are found where the creator's are, and it
// has its own secondary result.
#include "tempdir.h"

#include <marsh/asyncio.h>
#include <marsh/dos.h>
#include <marsh/ext/dos.h>
#include <marsh/ext/exec.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using pqtest::TempDir;

// Filled by the child and checked by the test after the child has signalled. The first values of
// the two errors differ from the expected ones, so a child that never stored them is noticed.
struct ChildReport {
    struct Task *parent = nullptr;
    ULONG doneSignal = 0;
    std::string dosContents;
    std::string asyncContents;
    LONG errorAtStart = -1;
    LONG errorOfMissingFile = 0;
};

ChildReport report;

void childEntry()
{
    // Must come before any dos call of the child, as those may set the secondary result.
    report.errorAtStart = IoErr();
    char buffer[64] = {};
    if (const BPTR file = Open("Shared.txt", MODE_OLDFILE)) {
        const LONG got = Read(file, buffer, sizeof buffer - 1);
        report.dosContents.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        Close(file);
    }
    if (struct AsyncFile *file = OpenAsync("shared.TXT", MODE_READ, 1024)) {
        // A LONG, so that the negative value at the end of the file stays distinct from every
        // character.
        LONG c;
        while ((c = ReadCharAsync(file)) >= 0)
            report.asyncContents += static_cast<char>(c);
        CloseAsync(file);
    }
    Open("absent.txt", MODE_OLDFILE);
    report.errorOfMissingFile = IoErr();
    // Comes last, because the parent may read the report as soon as it wakes.
    Signal(report.parent, report.doneSignal);
}

TEST(Processes, InheritTheCurrentDirectoryAndKeepTheirOwnError)
{
    TempDir dir;
    dir.write("Shared.txt", "from the parent's folder");
    const BPTR lock = Lock(dir.path().c_str(), SHARED_LOCK);
    ASSERT_NE(lock, 0u);
    const BPTR old = CurrentDir(lock);
    // A value that must survive in the parent and must not appear in the child, which starts with
    // 0.
    SetIoErr(ERROR_DISK_FULL);

    const BYTE bit = AllocSignal(-1);
    ASSERT_GE(bit, 0);
    // Task and signal have to be in the report before the child starts, since it reads them from
    // there.
    report.parent = FindTask(nullptr);
    report.doneSignal = 1u << bit;
    const auto tags = makeTagList(NP_Entry, reinterpret_cast<IPTR>(&childEntry), NP_Name, "dos test child", TAG_DONE);
    struct Process *child = CreateNewProc(tags.data());
    ASSERT_NE(child, nullptr);
    Wait(report.doneSignal);
    // The signal tells only that the report is complete; the child may still be ending, so the
    // test waits for that before it gives up the signal and the lock.
    EXPECT_TRUE(MarshWaitForProcesses(0, 5000));
    FreeSignal(bit);

    // Checked before CurrentDir and UnLock, which could change the value.
    EXPECT_EQ(IoErr(), ERROR_DISK_FULL) << "the child's errors are its own";
    CurrentDir(old);
    UnLock(lock);
    EXPECT_EQ(report.dosContents, "from the parent's folder");
    EXPECT_EQ(report.asyncContents, "from the parent's folder");
    EXPECT_EQ(report.errorAtStart, 0);
    EXPECT_EQ(report.errorOfMissingFile, ERROR_OBJECT_NOT_FOUND);
}

}  // namespace
