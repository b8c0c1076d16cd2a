// readSettings and its two sources. A start from the Workbench reads the tool types of
// the program's own icon; a start from a shell parses the argument line against
// SETTINGS_TEMPLATE. Both fill the same fields with the same rules: names are cut to
// 255 characters, numbers are taken as they come, and the bubble keyword goes through
// bubblePosFromKeyword. This file must never judge a value (the view does that) and
// never report anything but a shell line that does not match the template.
#include "shell/settings.h"

#include "shell/globals.h"

#include <marsh/dos.h>
#include <marsh/icon.h>

#include <array>

const char SETTINGS_TEMPLATE[] = "GF=GIFFILE,STRINGS/K,SCALE/K/N,TF=TIMEFACTOR/K/N,BP=BUBBLEPOS/K,BD=BACKDROP/S";
const char DEFAULT_GIF_NAME[] = "PROGDIR:Fernook.gif";

namespace {

// The slots of SETTINGS_TEMPLATE, in template order.
enum : int {
    ARG_GIFFILE = 0,
    ARG_STRINGS = 1,
    ARG_SCALE = 2,
    ARG_TIMEFACTOR = 3,
    ARG_BUBBLEPOS = 4,
    ARG_BACKDROP = 5,
    ARG_SLOTS = 16,
};

struct BubbleKeyword {
    CONST_STRPTR keyword;
    LONG code;
};

// Searched in this order; the codes are the view's bubble positions.
constexpr std::array<BubbleKeyword, 3> BUBBLE_KEYWORDS{{
    {"RIGHT", 1},
    {"BOTTOM", 2},
    {"NONE", 3},
}};

// Lower case by Latin-1: the capitals A-Z and those from 0xC0 to 0xDE, except the
// multiplication sign 0xD7, which has no small form.
UBYTE foldCase(UBYTE c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return UBYTE(c + 32);
    return c;
}

BOOL sameKeyword(CONST_STRPTR a, CONST_STRPTR b)
{
    for (;; a++, b++) {
        if (foldCase(UBYTE(*a)) != foldCase(UBYTE(*b)))
            return FALSE;
        if (*a == '\0')
            return TRUE;
    }
}

void setDefaults(struct Settings *settings)
{
    copyBounded(settings->gifName, DEFAULT_GIF_NAME, SETTINGS_NAME_SIZE);
    settings->timeFactor = 1;
    settings->bubblePos = 0;
    settings->flags |= SF_GIFFILE;
}

// Tool types hold text only; a value that is no number leaves whatever StrToLong
// stored, and the view treats anything outside its range as unscaled.
void applyToolTypes(struct Settings *settings, STRPTR *toolTypes)
{
    STRPTR value;
    if ((value = FindToolType(toolTypes, "GIFFILE")) != nullptr) {
        copyBounded(settings->gifName, value, SETTINGS_NAME_SIZE);
        settings->flags |= SF_GIFFILE;
    }
    if ((value = FindToolType(toolTypes, "STRINGS")) != nullptr) {
        copyBounded(settings->phraseFile, value, SETTINGS_NAME_SIZE);
        settings->flags |= SF_PHRASES;
    }
    if ((value = FindToolType(toolTypes, "SCALE")) != nullptr) {
        StrToLong(value, &settings->scale);
        settings->flags |= SF_SCALE;
    }
    if ((value = FindToolType(toolTypes, "TIMEFACTOR")) != nullptr)
        StrToLong(value, &settings->timeFactor);
    if ((value = FindToolType(toolTypes, "BUBBLEPOS")) != nullptr)
        settings->bubblePos = bubblePosFromKeyword(value);
    // The switch counts by its presence: BACKDROP=NO still asks for a backdrop.
    if (FindToolType(toolTypes, "BACKDROP") != nullptr)
        settings->flags |= SF_BACKDROP;
}

// The program's directory is current at this point, so the bare name of the first
// argument (the program itself) finds its icon.
BOOL readWorkbenchSettings(struct Settings *settings)
{
    if (wbStartup->sm_ArgList == nullptr)
        return TRUE;
    struct DiskObject *icon = GetDiskObject(wbStartup->sm_ArgList[0].wa_Name);
    if (icon == nullptr)
        return TRUE;
    applyToolTypes(settings, icon->do_ToolTypes);
    FreeDiskObject(icon);
    return TRUE;
}

void applyArguments(struct Settings *settings, const IPTR *slots)
{
    if (slots[ARG_GIFFILE] != 0) {
        copyBounded(settings->gifName, (CONST_STRPTR)slots[ARG_GIFFILE], SETTINGS_NAME_SIZE);
        settings->flags |= SF_GIFFILE;
    }
    if (slots[ARG_STRINGS] != 0) {
        copyBounded(settings->phraseFile, (CONST_STRPTR)slots[ARG_STRINGS], SETTINGS_NAME_SIZE);
        settings->flags |= SF_PHRASES;
    }
    if (slots[ARG_SCALE] != 0) {
        settings->scale = *(const LONG *)slots[ARG_SCALE];
        settings->flags |= SF_SCALE;
    }
    if (slots[ARG_TIMEFACTOR] != 0)
        settings->timeFactor = *(const LONG *)slots[ARG_TIMEFACTOR];
    if (slots[ARG_BUBBLEPOS] != 0)
        settings->bubblePos = bubblePosFromKeyword((CONST_STRPTR)slots[ARG_BUBBLEPOS]);
    if (slots[ARG_BACKDROP] != 0)
        settings->flags |= SF_BACKDROP;
}

BOOL readShellSettings(struct Settings *settings)
{
    IPTR slots[ARG_SLOTS] = {};
    struct RDArgs *args = ReadArgs(SETTINGS_TEMPLATE, slots, nullptr);
    if (args == nullptr) {
        PrintFault(IoErr(), "Pondquill");
        return FALSE;
    }
    applyArguments(settings, slots);
    FreeArgs(args);
    return TRUE;
}

}  // namespace

BOOL readSettings(struct Settings *settings)
{
    setDefaults(settings);
    if (wbStartup != nullptr)
        return readWorkbenchSettings(settings);
    return readShellSettings(settings);
}

LONG bubblePosFromKeyword(CONST_STRPTR text)
{
    for (const BubbleKeyword &entry : BUBBLE_KEYWORDS)
        if (sameKeyword(text, entry.keyword))
            return entry.code;
    return 0;
}

void copyBounded(STRPTR destination, CONST_STRPTR source, LONG size)
{
    if (size < 1)
        return;
    STRPTR last;
    do {
        last = destination;
        *destination++ = *source;
    } while (*source++ != '\0' && --size > 0);
    *last = '\0';
}
