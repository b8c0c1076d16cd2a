// dos, inside: what the stages of the library share (names, locks, the secondary
// result) and nothing else. Only platform/dos includes this; the other libraries go
// through ext/dos.h.
#pragma once

#include <marsh/dos.h>
#include <marsh/ext/exec.h>

#include <optional>
#include <string>

namespace marsh::dos {

// The caller's Process when it is one, else NULL (a plain task has no current
// directory and no pr_Result2 of its own).
struct Process *callerProcess();

void setError(LONG code);
// The dos error code for an errno value; writing selects the protection code.
LONG errorFromErrno(int err, bool writing = false);

// A lock is a BPTR to one of these. The path is fixed at creation, so a copied lock
// value can be read from any process that holds it.
struct LockRecord {
    static constexpr ULONG MAGIC = 0x4c4f434b;  // "LOCK"
    ULONG magic = MAGIC;
    std::string path;  // absolute, no trailing slash (except "/")
    bool isDirectory = false;
};

LockRecord *lockFromBptr(BPTR lock);  // NULL for 0 or a value that is no lock
BPTR newLock(std::string path, bool isDirectory);

// The directory that relative names of the caller start from.
std::string currentDirectory();
std::string progDir();
std::string executablePath();

// The host path for name. With mayBeNew only the directory part has to exist, and
// the last component is looked up case-insensitively but kept as given when absent.
std::optional<std::string> resolve(CONST_STRPTR name, bool mayBeNew);

}  // namespace marsh::dos
