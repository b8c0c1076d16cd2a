// The icon of a hidden application: while the application is iconified, a small
// window of the display's icon kind stands for it, showing the picture of the
// application's icon (MUIA_Application_DiskObject) with the application's title
// beneath, in the bottom left corner of the primary monitor. A double click on it, or
// any key while it has the focus, brings the application back. Start at
// muiShowIconify, the core's iconify presenter.
//
// The icon is a toolkit window of the application (so the application's loop serves
// its input) and goes when the application comes back or is disposed of; the class
// that draws its picture goes with it. The picture is the application's
// (muiApplicationIcon: its own icon's, else the program's icon's beside the
// executable, wherever the program was started from); without one a framed sign
// stands in.
#include "core.h"
#include "look.h"
#include "presenters.h"
#include "visual.h"

#include <marsh/ext/display.h>

#include <marsh/ext/icon.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr LONG ICON_MARGIN = 16;  // from the screen's bottom left corner
constexpr LONG SIGN_WIDTH = 40, SIGN_HEIGHT = 32;
// How much higher the icon is than its picture (frame, spacing, the title line) with
// the toolkit's font: it places the icon right the first time; a different font is
// put right once the icon is open.
constexpr LONG ICON_CHROME = 33;

struct IconShown {
    Object *window = nullptr;
    struct MUI_CustomClass *pictureClass = nullptr;  // NULL when the sign stands in
    const struct MarshIconImage *image = nullptr;    // the application's
};

std::map<Object *, IconShown> &iconWindows()
{
    static std::map<Object *, IconShown> icons;
    return icons;
}

std::string iconTitle(Object *app)
{
    IPTR title = 0;
    GetAttr(MUIA_Application_Title, app, &title);
    return title ? (CONST_STRPTR)title : "Application";
}

// The sign that stands for an icon without a picture, in the toolkit's own look.
Object *iconSign()
{
    return MUI_NewObject(MUIC_Rectangle,
                         MUIA_Frame, MUIV_Frame_Button,
                         MUIA_Background, MUII_FILL,
                         MUIA_FixWidth, SIGN_WIDTH,
                         MUIA_FixHeight, SIGN_HEIGHT,
                         TAG_DONE);
}

// ---- The picture: an Area exactly as big as the icon's image -----------------------
struct PictureData {
    const struct MarshIconImage *image;
};

ULONG blend(ULONG argb, ULONG under)
{
    const ULONG alpha = argb >> 24;
    auto channel = [&](int shift) {
        const ULONG over = (argb >> shift) & 0xFF, below = (under >> shift) & 0xFF;
        return ((over * alpha + below * (255 - alpha) + 127) / 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// Clear parts of the picture show the icon's background; each row is filled in runs
// of one colour, which keeps pen screens to one pen choice per run.
void drawPicture(Object *obj, const struct MarshIconImage *image)
{
    const ULONG under = muiBackgroundColor(MUII_TextBack);
    for (ULONG y = 0; y < image->height; y++) {
        const ULONG *row = image->pixels + size_t(y) * image->width;
        ULONG start = 0;
        while (start < image->width) {
            const ULONG colour = blend(row[start], under);
            ULONG end = start + 1;
            while (end < image->width && blend(row[end], under) == colour)
                end++;
            muiFillBox(_rp(obj), _mleft(obj) + LONG(start), _mtop(obj) + LONG(y), LONG(end - start), 1, colour);
            start = end;
        }
    }
}

IPTR pictureDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case MUIM_AskMinMax: {
        DoSuperMethodA(cl, obj, msg);
        const struct MarshIconImage *image = ((PictureData *)INST_DATA(cl, obj))->image;
        struct MUI_MinMax *mm = ((struct MUIP_AskMinMax *)msg)->MinMaxInfo;
        mm->MinWidth = mm->DefWidth = mm->MaxWidth = WORD(image->width);
        mm->MinHeight = mm->DefHeight = mm->MaxHeight = WORD(image->height);
        return 0;
    }
    case MUIM_Draw: {
        const IPTR result = DoSuperMethodA(cl, obj, msg);
        if ((((struct MUIP_Draw *)msg)->flags & MADF_DRAWOBJECT) && (muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN))
            drawPicture(obj, ((PictureData *)INST_DATA(cl, obj))->image);
        return result;
    }
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

// The picture of the application's icon, with the class that draws it, in shown; or
// the sign when there is no picture to show.
Object *iconPicture(Object *app, IconShown &shown)
{
    shown.image = muiApplicationIcon(app);
    if (shown.image)
        shown.pictureClass = MUI_CreateCustomClass(nullptr, MUIC_Area, nullptr, sizeof(PictureData), pictureDispatcher);
    if (!shown.pictureClass) {
        shown.image = nullptr;
        return iconSign();
    }
    Object *picture = NewObject(shown.pictureClass->mcc_Class, nullptr, MUIA_FillArea, FALSE, TAG_DONE);
    if (picture)
        ((PictureData *)INST_DATA(shown.pictureClass->mcc_Class, picture))->image = shown.image;
    return picture;
}

// Whatever a failed or finished icon leaves: the picture's class only once no object
// of it is left.
void releasePicture(IconShown &shown)
{
    MUI_DeleteCustomClass(shown.pictureClass);
    shown.pictureClass = nullptr;
    shown.image = nullptr;
}

// The icon stands in the bottom left corner of the primary monitor: the screen's own
// corner may lie where no monitor shows it.
MarshArea iconArea()
{
    const std::vector<MarshArea> monitors = MarshMonitors();
    return monitors.empty() ? MarshArea{} : monitors.front();
}

Object *makeIcon(Object *app, IconShown &shown)
{
    const std::string title = iconTitle(app);
    Object *root = MUI_NewObject(MUIC_Group,
                                 MUIA_Background, MUII_TextBack,
                                 MUIA_Frame, MUIV_Frame_Group,
                                 MUIA_Group_Child, MUI_NewObject(MUIC_Group, MUIA_Group_Horiz, TRUE,
                                                                 MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, TAG_DONE),
                                                                 MUIA_Group_Child, iconPicture(app, shown),
                                                                 MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, TAG_DONE),
                                                                 TAG_DONE),
                                 MUIA_Group_Child, MUI_NewObject(MUIC_Text,
                                                                 MUIA_Text_PreParse, "\33c",
                                                                 MUIA_Text_Contents, title.c_str(),
                                                                 TAG_DONE),
                                 TAG_DONE);
    const LONG pictureHeight = shown.image ? LONG(shown.image->height) : SIGN_HEIGHT;
    const MarshArea area = iconArea();
    const LONG top = std::max<LONG>(area.top, area.top + area.height - ICON_MARGIN - ICON_CHROME - pictureHeight);
    return MUI_NewObject(MUIC_Window,
                         MUIA_Window_Title, title.c_str(),
                         MUIA_Window_Role, "icon",
                         MUIA_Window_Borderless, TRUE,
                         MUIA_Window_LeftEdge, area.left + ICON_MARGIN,
                         MUIA_Window_TopEdge, top,
                         MUIA_Marsh_Window_Kind, MARSH_WINDOW_ICON,
                         MUIA_Marsh_Window_Restores, TRUE,
                         MUIA_Window_RootObject, root,
                         TAG_DONE);
}

// The icon's bottom stays ICON_MARGIN above its monitor's bottom, whatever its height
// turned out to be, so that its title is never cut off.
void keepAboveTheBottom(Object *icon)
{
    struct Window *w = muiWindowIntuition(icon);
    if (!w)
        return;
    const MarshArea area = iconArea();
    const LONG top = std::max<LONG>(area.top, area.top + area.height - ICON_MARGIN - w->Height);
    if (w->TopEdge != top)
        ChangeWindowBox(w, w->LeftEdge, top, w->Width, w->Height);
}

void removeIcon(Object *app)
{
    auto found = iconWindows().find(app);
    if (found == iconWindows().end())
        return;
    IconShown shown = found->second;
    iconWindows().erase(found);
    SetAttrs(shown.window, MUIA_Window_Open, FALSE, TAG_DONE);
    DoMethod(app, OM_REMMEMBER, shown.window);
    MUI_DisposeObject(shown.window);
    releasePicture(shown);
}

}  // namespace

void muiShowIconify(Object *app, BOOL iconified)
{
    if (!app)
        return;
    removeIcon(app);
    // Without a display there is nowhere to show an icon; the application hides all the same.
    if (!iconified || !MarshDisplayName())
        return;
    IconShown shown;
    shown.window = makeIcon(app, shown);
    if (!shown.window) {
        releasePicture(shown);
        return;
    }
    DoMethod(app, OM_ADDMEMBER, shown.window);
    iconWindows()[app] = shown;
    SetAttrs(shown.window, MUIA_Window_Open, TRUE, TAG_DONE);
    keepAboveTheBottom(shown.window);
    MarshRecord("iconify", "title", iconTitle(app).c_str());
}
