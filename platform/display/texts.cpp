// What the display says to the user itself: why there is no display, and that the one
// there was went away, in the user's language through the platform catalog
// "display.catalog" (assets/catalogs/<language>/display.ct). Start at displayText. The
// texts are formatted by the system's formatter, which never reads past the arguments
// it was given, and a translation keeps the conversions of the English text (the
// locale library refuses any other).
#include "backend.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>
#include <marsh/ext/locale.h>

namespace marsh::display {

namespace {

struct BuiltInText {
    DisplayText id;
    CONST_STRPTR text;
};

// clang-format off
constexpr BuiltInText BUILT_IN_TEXTS[] = {
    {DisplayText::NoDisplay, "no display: %s"},
    {DisplayText::NoDisplayVariable, "DISPLAY is not set"},
    {DisplayText::CannotOpenX, "cannot open the X display %s"},
    {DisplayText::NotTrueColour, "the X display is not a true-colour display of 24 bits or more"},
    {DisplayText::NoSuchDisplay, "MARSH_DISPLAY=%s is not a display (headless or x11)"},
    {DisplayText::Ending, "%s; ending"},
    {DisplayText::ConnectionLost, "the X display connection was lost"},
};
// clang-format on

}  // namespace

std::string displayText(DisplayText id, const char *argument)
{
    CONST_STRPTR format = "";
    for (const BuiltInText &entry : BUILT_IN_TEXTS)
        if (entry.id == id)
            format = MarshSystemText("display.catalog", LONG(id), entry.text);
    const IPTR args[] = {(IPTR)(argument ? argument : "")};
    return MarshFormatText(format, args, 1);
}

}  // namespace marsh::display
