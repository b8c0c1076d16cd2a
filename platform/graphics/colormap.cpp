// Colour maps, pens and display modes. A colour map is a set of registers, each with a
// colour and a count of holders; ObtainBestPenA shares a close register, takes a free
// one, or settles for the nearest. Start at ObtainBestPenA.
//
// The decoder process obtains pens while the main task blits through the same map, so
// every register access holds the map's mutex; blits take one Palette snapshot per call
// instead of locking per pixel.
#include "private.h"

#include <marsh/ext/exec.h>

#include <algorithm>

namespace marsh::gfx {

namespace {

struct Register {
    ULONG r = 0, g = 0, b = 0;  // 32-bit components as given to SetRGB32CM
    ULONG uses = 0;
};

struct ColorMapBlock {
    ColorMap pub{};
    mutable std::mutex lock;
    std::vector<Register> regs;
};

ColorMapBlock *blockOf(const ColorMap *cm) { return cm ? static_cast<ColorMapBlock *>(cm->cm_Private) : nullptr; }

ULONG widen(ULONG byte) { return byte * 0x01010101u; }

ULONG packed(const Register &reg) { return (reg.r >> 24) << 16 | (reg.g >> 24) << 8 | (reg.b >> 24); }

constexpr ULONG TERMINAL_COLOURS[16] = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
};

ULONG builtInColour(ULONG pen)
{
    if (pen < 16)
        return TERMINAL_COLOURS[pen];
    if (pen < 232) {
        static constexpr ULONG CUBE_INTENSITIES[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
        const ULONG i = pen - 16;
        return CUBE_INTENSITIES[i / 36] << 16 | CUBE_INTENSITIES[i / 6 % 6] << 8 | CUBE_INTENSITIES[i % 6];
    }
    const ULONG grey = 8 + (pen - 232) * 10;
    return grey << 16 | grey << 8 | grey;
}

// The largest difference in any 8-bit component at which a shared pen still counts as
// the colour asked for. Exact asks for the colour itself; the classic levels grow from
// "as good as exact" for pictures to loose for interface elements.
ULONG toleranceFor(LONG precision)
{
    if (precision < 0)
        return 0;
    return ULONG(std::min<LONG>(255, 2 + 2 * precision));
}

ULONG maxComponentDiff(ULONG a, ULONG b)
{
    ULONG worst = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const LONG d = LONG((a >> shift) & 0xFF) - LONG((b >> shift) & 0xFF);
        worst = std::max<ULONG>(worst, ULONG(d < 0 ? -d : d));
    }
    return worst;
}

// Walks a tag list by the utility rules without needing that library.
IPTR tagValue(Tag tag, IPTR fallback, const TagItem *list)
{
    while (list) {
        switch (list->ti_Tag) {
        case TAG_DONE: return fallback;
        case TAG_IGNORE: ++list; break;
        case TAG_MORE: list = reinterpret_cast<const TagItem *>(list->ti_Data); break;
        case TAG_SKIP: list += 1 + list->ti_Data; break;
        default:
            if (list->ti_Tag == tag)
                return list->ti_Data;
            ++list;
        }
    }
    return fallback;
}

std::atomic<ColorMap *> gDefaultMap{nullptr};

ColorMap *builtInMap()
{
    // Lives as long as the process: ports and bitmaps may refer to it until exit.
    static ColorMap *const map = GetColorMap(256);
    return map;
}

LONG nearestRegister(const std::vector<Register> &regs, ULONG rgb, bool inUseOnly, ULONG &distance)
{
    LONG best = -1;
    distance = ~0u;
    for (size_t n = 0; n < regs.size(); ++n) {
        if (inUseOnly && regs[n].uses == 0)
            continue;
        const ULONG d = colourDistance(packed(regs[n]), rgb);
        if (d < distance) {
            distance = d;
            best = LONG(n);
        }
    }
    return best;
}

}  // namespace

ULONG colourDistance(ULONG a, ULONG b)
{
    ULONG sum = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const LONG d = LONG((a >> shift) & 0xFF) - LONG((b >> shift) & 0xFF);
        sum += ULONG(d * d);
    }
    return sum;
}

Palette::Palette(const ColorMap *cm)
{
    const ColorMapBlock *block = blockOf(cm);
    if (!block)
        block = blockOf(MarshGetDefaultColorMap());
    if (!block)
        return;  // no map could be made at all: every pen is black
    std::lock_guard guard(block->lock);
    count_ = ULONG(block->regs.size());
    for (ULONG n = 0; n < count_; ++n)
        rgb_[n] = packed(block->regs[n]);
}

UBYTE Palette::nearest(ULONG rgb) const
{
    rgb &= 0xFFFFFFu;
    const size_t slot = ((rgb * 2654435761u) >> 22) & (cacheKey_.size() - 1);
    if (cacheKey_[slot] == (rgb | 0x01000000u))
        return cachePen_[slot];
    ULONG bestDistance = ~0u;
    UBYTE best = 0;
    for (ULONG n = 0; n < count_; ++n) {
        const ULONG d = colourDistance(rgb_[n], rgb);
        if (d < bestDistance) {
            bestDistance = d;
            best = UBYTE(n);
        }
    }
    cacheKey_[slot] = rgb | 0x01000000u;
    cachePen_[slot] = best;
    return best;
}

const ColorMap *mapFor(const Surface *dest, const Surface *src)
{
    if (dest && dest->colorMap)
        return dest->colorMap;
    if (src && src->colorMap)
        return src->colorMap;
    return MarshGetDefaultColorMap();
}

}  // namespace marsh::gfx

using namespace marsh::gfx;

struct ColorMap *GetColorMap(LONG entries)
{
    if (entries < 1 || entries > 256)
        return nullptr;
    auto *block = MarshNewRecord<ColorMapBlock>();
    if (!block)
        return nullptr;
    block->regs.resize(size_t(entries));
    for (LONG n = 0; n < entries; ++n) {
        const ULONG rgb = builtInColour(ULONG(n));
        block->regs[size_t(n)] = Register{widen(rgb >> 16), widen((rgb >> 8) & 0xFF), widen(rgb & 0xFF), 0};
    }
    block->pub.Count = UWORD(entries);
    block->pub.cm_Private = block;
    return &block->pub;
}

void FreeColorMap(struct ColorMap *colorMap)
{
    ColorMapBlock *block = blockOf(colorMap);
    if (!block)
        return;
    ColorMap *expected = colorMap;
    gDefaultMap.compare_exchange_strong(expected, nullptr);
    delete block;
}

void SetRGB32CM(struct ColorMap *cm, ULONG n, ULONG r, ULONG g, ULONG b)
{
    ColorMapBlock *block = blockOf(cm);
    if (!block)
        return;
    std::lock_guard guard(block->lock);
    if (n < block->regs.size()) {
        Register &reg = block->regs[n];
        reg.r = r;
        reg.g = g;
        reg.b = b;
    }
}

void GetRGB32(const struct ColorMap *cm, ULONG firstColor, ULONG nColors, ULONG *table)
{
    const ColorMapBlock *block = blockOf(cm);
    if (!block || !table)
        return;
    std::lock_guard guard(block->lock);
    for (size_t i = 0; i < nColors && firstColor + i < block->regs.size(); ++i) {
        const Register &reg = block->regs[firstColor + i];
        table[3 * i] = reg.r;
        table[3 * i + 1] = reg.g;
        table[3 * i + 2] = reg.b;
    }
}

LONG ObtainBestPenA(struct ColorMap *cm, ULONG r, ULONG g, ULONG b, const struct TagItem *tags)
{
    ColorMapBlock *block = blockOf(cm);
    if (!block)
        return -1;
    const LONG precision = LONG(tagValue(OBP_Precision, IPTR(PRECISION_IMAGE), tags));
    const bool failIfBad = tagValue(OBP_FailIfBad, FALSE, tags) != 0;
    const ULONG rgb = (r >> 24) << 16 | (g >> 24) << 8 | (b >> 24);

    std::lock_guard guard(block->lock);
    auto &regs = block->regs;
    ULONG distance;
    LONG pen = nearestRegister(regs, rgb, true, distance);
    if (pen >= 0 && maxComponentDiff(packed(regs[size_t(pen)]), rgb) <= toleranceFor(precision)) {
        ++regs[size_t(pen)].uses;
        return pen;
    }
    for (size_t n = 0; n < regs.size(); ++n) {
        if (regs[n].uses == 0) {
            regs[n] = Register{r, g, b, 1};
            return LONG(n);
        }
    }
    if (failIfBad)
        return -1;
    pen = nearestRegister(regs, rgb, false, distance);
    ++regs[size_t(pen)].uses;
    return pen;
}

void ReleasePen(struct ColorMap *cm, ULONG n)
{
    ColorMapBlock *block = blockOf(cm);
    if (!block)
        return;
    std::lock_guard guard(block->lock);
    if (n < block->regs.size() && block->regs[n].uses > 0)
        --block->regs[n].uses;
}

ULONG GetVPModeID(const struct ViewPort *vp) { return vp ? vp->vp_ModeID : INVALID_ID; }

BOOL IsCyberModeID(ULONG displayID)
{
    return displayID == MARSH_MODEID_TRUECOLOR32 || displayID == MARSH_MODEID_CHUNKY8;
}

void MarshSetDefaultColorMap(struct ColorMap *cm) { gDefaultMap.store(cm); }

struct ColorMap *MarshGetDefaultColorMap(void)
{
    ColorMap *cm = gDefaultMap.load();
    return cm ? cm : builtInMap();
}

void MarshReservePens(struct ColorMap *cm, ULONG first, ULONG count)
{
    ColorMapBlock *block = blockOf(cm);
    if (!block)
        return;
    std::lock_guard guard(block->lock);
    for (ULONG n = first; n < block->regs.size() && n - first < count; ++n)
        ++block->regs[n].uses;
}

LONG MarshPenUseCount(const struct ColorMap *cm, ULONG pen)
{
    const ColorMapBlock *block = blockOf(cm);
    if (!block)
        return -1;
    std::lock_guard guard(block->lock);
    return pen < block->regs.size() ? LONG(block->regs[pen].uses) : -1;
}

ULONG MarshPenRGB(const struct ColorMap *cm, ULONG pen)
{
    const ColorMapBlock *block = blockOf(cm);
    if (!block)
        return 0;
    std::lock_guard guard(block->lock);
    return pen < block->regs.size() ? packed(block->regs[pen]) : 0;
}
