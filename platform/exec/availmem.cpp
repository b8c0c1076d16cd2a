// exec's AvailMem: how much memory the program could still have, and how much there is.
// On this host that is the smaller of what the machine holds (or has free) and what
// the process may map under its address-space limit (ulimit -v), so that a program
// that sizes itself by AvailMem stays inside a limit it was started under. Read the
// figures in availableBytes; nothing here allocates through AllocVec or keeps state.
#include <marsh/exec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr UQUAD NO_LIMIT = ~UQUAD(0);

UQUAD pageBytes(long pages)
{
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? UQUAD(pages) * UQUAD(page) : 0;
}

// MemAvailable: what can be had without swapping, page cache included.
UQUAD machineFree()
{
    std::FILE *info = std::fopen("/proc/meminfo", "r");
    unsigned long long kilobytes = 0;
    if (info) {
        char line[128];
        while (std::fgets(line, sizeof line, info))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1)
                break;
        std::fclose(info);
    }
    return kilobytes ? UQUAD(kilobytes) * 1024 : pageBytes(sysconf(_SC_AVPHYS_PAGES));
}

UQUAD addressLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return NO_LIMIT;
    return UQUAD(limit.rlim_cur);
}

// What the process has mapped now, which counts against the address-space limit.
UQUAD addressInUse()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pageBytes(pages);
}

UQUAD availableBytes(ULONG attributes)
{
    const UQUAD limit = addressLimit();
    if (attributes & MEMF_TOTAL)
        return std::min(pageBytes(sysconf(_SC_PHYS_PAGES)), limit);
    UQUAD left = machineFree();
    if (limit != NO_LIMIT) {
        const UQUAD used = addressInUse();
        left = std::min(left, limit > used ? limit - used : 0);
    }
    return left;
}

}  // namespace

ULONG AvailMem(ULONG attributes) { return ULONG(std::min<UQUAD>(availableBytes(attributes), 0xFFFFFFFFu)); }
