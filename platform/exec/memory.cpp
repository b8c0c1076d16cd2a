// exec memory: AllocVec/FreeVec over the C heap, with the accounting and fault
// injection of ext/exec.h. Each block carries a small header in front of the caller's
// bytes (its size, for the byte count, and a mark that catches a FreeVec of something
// that never came from AllocVec). The header keeps the caller's bytes 16-byte aligned.
// Nothing here may take a lock: AllocVec is called from every task, and from the
// platform while it holds its own locks.
#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr UQUAD blockMark = 0x6d617273684d454dull;
constexpr UQUAD freedMark = 0x667265656446524dull;

struct alignas(16) BlockHeader {
    UQUAD size;
    UQUAD mark;
};
static_assert(sizeof(BlockHeader) == 16);

std::atomic<ULONG> failCountdown{0};
std::atomic<ULONG> failSize{0};
std::atomic<ULONG> liveBlocks{0};
std::atomic<UQUAD> liveBytes{0};

// The countdown is claimed with a compare-exchange so that, with several tasks
// allocating at once, exactly one allocation is the n-th.
bool injectedFailure(ULONG byteSize)
{
    ULONG size = failSize.load(std::memory_order_relaxed);
    if (size != 0 && size == byteSize)
        return true;
    ULONG left = failCountdown.load(std::memory_order_relaxed);
    while (left != 0) {
        if (failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return left == 1;
    }
    return false;
}

}  // namespace

void MarshFailAllocation(ULONG n) { failCountdown.store(n, std::memory_order_relaxed); }
void MarshFailAllocationsOfSize(ULONG byteSize) { failSize.store(byteSize, std::memory_order_relaxed); }
ULONG MarshLiveBlocks(void) { return liveBlocks.load(std::memory_order_relaxed); }
UQUAD MarshLiveBytes(void) { return liveBytes.load(std::memory_order_relaxed); }

// MEMF_PUBLIC, MEMF_CHIP and MEMF_FAST name kinds of memory this host does not have:
// all memory is all of them, so they are accepted and change nothing.
APTR AllocVec(ULONG byteSize, ULONG requirements)
{
    if (injectedFailure(byteSize))
        return nullptr;
    void *raw = std::aligned_alloc(alignof(BlockHeader), (sizeof(BlockHeader) + byteSize + 15) & ~size_t(15));
    if (!raw)
        return nullptr;
    auto *header = static_cast<BlockHeader *>(raw);
    header->size = byteSize;
    header->mark = blockMark;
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
    if (header->mark != blockMark) {
        // Freeing twice or freeing foreign memory would corrupt the heap silently later;
        // stopping here points at the real culprit.
        std::fprintf(stderr, "FreeVec: %p was not allocated by AllocVec%s\n", memoryBlock,
                     header->mark == freedMark ? " (or was freed already)" : "");
        std::abort();
    }
    header->mark = freedMark;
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
