// exec memory: AllocVec/FreeVec over the C heap, with the accounting and fault
// injection of ext/exec.h. Each block carries a small header in front of the caller's
// bytes (its size, for the byte count, and a mark that catches a FreeVec of something
// that never came from AllocVec). The header keeps the caller's bytes 16-byte aligned.
// The one allocation counter of the whole platform lives here too: every library asks
// MarshAllocationAllowed before it allocates for a caller, so one injected failure can
// be walked through all of them. Start at MarshAllocationAllowed.
// Nothing here may take a lock (but once, to read the environment's setting): AllocVec
// is called from every task, and from the platform while it holds its own locks.
#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UQUAD BLOCK_MARK = 0x6d617273684d454dull;
constexpr UQUAD FREED_MARK = 0x667265656446524dull;

struct alignas(16) BlockHeader {
    UQUAD size;
    UQUAD mark;
};
static_assert(sizeof(BlockHeader) == 16);

// The failing allocation is named by its number in the run: each allocation draws the
// next number with one atomic step, so with several tasks allocating at once exactly
// one of them is the n-th. Numbers run from the process's start, which makes the
// environment's setting and MarshFailAllocation count alike.
std::atomic<ULONG> allocationCount{0};
std::atomic<ULONG> failNumber{0};
std::atomic<ULONG> failedNumber{0};
std::atomic<UQUAD> failSize{0};
std::atomic<ULONG> liveBlocks{0};
std::atomic<UQUAD> liveBytes{0};
// Per thread, so that a task can tell whether its own step failed for want of memory.
thread_local ULONG refusedOnThisThread = 0;

// The line a walk over a whole run reads once the process has ended. Nothing else
// runs then, so it is the platform's last word on what the run gave back.
void reportInjectedFailure()
{
    std::fprintf(stderr, "marsh: allocations %u, failed %u, blocks left %u\n", unsigned(allocationCount.load()),
                 unsigned(failedNumber.load()), unsigned(liveBlocks.load()));
}

bool readFailureFromEnvironment()
{
    const char *setting = std::getenv("MARSH_FAIL_ALLOC");
    if (!setting || !*setting)
        return false;
    char *end = nullptr;
    const unsigned long n = std::strtoul(setting, &end, 10);
    if (*end != '\0' || n == 0 || n > 0xffffffffu) {
        std::fprintf(stderr, "marsh: MARSH_FAIL_ALLOC=%s is not an allocation number; ignored\n", setting);
        return false;
    }
    failNumber.store(ULONG(n));
    std::atexit(reportInjectedFailure);
    return true;
}

// Read at the first allocation, or before main when there is none before it: no
// allocation of a run may escape it, whichever static initialiser comes first.
bool failureFromEnvironment()
{
    static const bool failing = readFailureFromEnvironment();
    return failing;
}
[[maybe_unused]] const bool environmentRead = failureFromEnvironment();

}  // namespace

void MarshFailAllocation(ULONG n)
{
    failureFromEnvironment();
    failNumber.store(n == 0 ? 0 : allocationCount.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
void MarshFailAllocationsOfSize(ULONG byteSize) { failSize.store(byteSize, std::memory_order_relaxed); }
ULONG MarshAllocationCount(void) { return allocationCount.load(std::memory_order_relaxed); }
ULONG MarshLiveBlocks(void) { return liveBlocks.load(std::memory_order_relaxed); }
UQUAD MarshLiveBytes(void) { return liveBytes.load(std::memory_order_relaxed); }

ULONG MarshRefusedAllocations(void) { return refusedOnThisThread; }

BOOL MarshAllocationAllowed(UQUAD byteSize)
{
    failureFromEnvironment();
    const ULONG number = allocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number == failNumber.load(std::memory_order_relaxed)) {
        failedNumber.store(number, std::memory_order_relaxed);
        refusedOnThisThread++;
        return FALSE;
    }
    const UQUAD size = failSize.load(std::memory_order_relaxed);
    if (size == 0 || size != byteSize)
        return TRUE;
    refusedOnThisThread++;
    return FALSE;
}

// MEMF_PUBLIC, MEMF_CHIP and MEMF_FAST name kinds of memory this host does not have:
// all memory is all of them, so they are accepted and change nothing.
APTR AllocVec(ULONG byteSize, ULONG requirements)
{
    if (!MarshAllocationAllowed(byteSize))
        return nullptr;
    void *raw = std::aligned_alloc(alignof(BlockHeader), (sizeof(BlockHeader) + byteSize + 15) & ~size_t(15));
    if (!raw) {
        refusedOnThisThread++;
        return nullptr;
    }
    auto *header = static_cast<BlockHeader *>(raw);
    header->size = byteSize;
    header->mark = BLOCK_MARK;
    APTR block = header + 1;
    if (requirements & MEMF_CLEAR)
        std::memset(block, 0, byteSize);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    liveBytes.fetch_add(byteSize, std::memory_order_relaxed);
    return block;
}

void FreeVec(APTR memoryBlock)
{
    if (!memoryBlock)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(memoryBlock) - 1;
    if (header->mark != BLOCK_MARK) {
        // Freeing twice or freeing foreign memory would corrupt the heap silently later;
        // stopping here points at the real culprit.
        std::fprintf(stderr, "FreeVec: %p was not allocated by AllocVec%s\n", memoryBlock,
                     header->mark == FREED_MARK ? " (or was freed already)" : "");
        std::abort();
    }
    header->mark = FREED_MARK;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(header->size, std::memory_order_relaxed);
    std::free(header);
}

// Overlapping ranges are copied as if through a buffer: callers never have to know
// which way round the blocks lie.
void CopyMem(CONST_APTR source, APTR dest, ULONG size)
{
    if (size)
        std::memmove(dest, source, size);
}
