// dos locks and the current directory. A lock is a small heap record with the
// absolute path of what it locks; it holds no descriptor and no per-thread state, so
// the same lock value works in every process that was handed it (new processes take
// their creator's pr_CurrentDir as it is). Start at Lock(). Locks here never keep
// anyone else from using the object: the host has no such thing, and the program
// only uses shared locks.
#include "private.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace marsh::dos {

LockRecord *lockFromBptr(BPTR lock)
{
    auto *record = reinterpret_cast<LockRecord *>(lock);
    if (!record || record->magic != LockRecord::MAGIC)
        return nullptr;
    return record;
}

BPTR newLock(std::string path, bool isDirectory)
{
    auto *record = MarshNewRecord<LockRecord>();
    if (!record) {
        setError(ERROR_NO_FREE_STORE);
        return 0;
    }
    record->path = std::move(path);
    record->isDirectory = isDirectory;
    return reinterpret_cast<BPTR>(record);
}

}  // namespace marsh::dos

using namespace marsh::dos;

BPTR Lock(CONST_STRPTR name, LONG type)
{
    (void)type;
    const auto path = resolve(name, false);
    if (!path)
        return 0;
    char canonical[PATH_MAX];
    struct stat st;
    if (!realpath(path->c_str(), canonical) || stat(canonical, &st) != 0) {
        setError(errorFromErrno(errno));
        return 0;
    }
    return newLock(canonical, S_ISDIR(st.st_mode));
}

BPTR DupLock(BPTR lock)
{
    if (lock == 0)
        return newLock(currentDirectory(), true);
    LockRecord *record = lockFromBptr(lock);
    if (!record) {
        setError(ERROR_INVALID_LOCK);
        return 0;
    }
    return newLock(record->path, record->isDirectory);
}

void UnLock(BPTR lock)
{
    LockRecord *record = lockFromBptr(lock);
    if (!record)
        return;
    record->magic = 0;
    delete record;
}

BPTR CurrentDir(BPTR lock)
{
    struct Process *process = callerProcess();
    if (!process)
        return 0;
    const BPTR previous = process->pr_CurrentDir;
    process->pr_CurrentDir = lock;
    return previous;
}
