// The icon of a hidden application: while the application is iconified, a small
// window of the display's icon kind stands for it, showing a picture and the
// application's title. A double click on it, or any key while it has the focus, brings
// the application back. Start at muiShowIconify, the core's iconify presenter.
//
// The icon is a toolkit window of the application (so the application's loop serves
// its input) and goes when the application comes back or is disposed of.
#include "visual.h"

#include <map>

namespace {

constexpr LONG kIconMargin = 16;  // from the screen's bottom left corner

std::map<Object *, Object *> &iconWindows()
{
    static std::map<Object *, Object *> icons;
    return icons;
}

std::string iconTitle(Object *app)
{
    IPTR title = 0;
    GetAttr(MUIA_Application_Title, app, &title);
    return title ? (CONST_STRPTR)title : "Application";
}

// A picture file of the icon cannot be shown by the toolkit's drawing; a framed
// sign in the toolkit's own look stands for every icon.
Object *iconPicture()
{
    return MUI_NewObject(MUIC_Rectangle,
                         MUIA_Frame, MUIV_Frame_Button,
                         MUIA_Background, MUII_FILL,
                         MUIA_FixWidth, 40,
                         MUIA_FixHeight, 32,
                         TAG_DONE);
}

Object *makeIcon(Object *app)
{
    const std::string title = iconTitle(app);
    Object *root = MUI_NewObject(MUIC_Group,
                                 MUIA_Background, MUII_TextBack,
                                 MUIA_Frame, MUIV_Frame_Group,
                                 MUIA_Group_Child, MUI_NewObject(MUIC_Group, MUIA_Group_Horiz, TRUE,
                                                                 MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, TAG_DONE),
                                                                 MUIA_Group_Child, iconPicture(),
                                                                 MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, TAG_DONE),
                                                                 TAG_DONE),
                                 MUIA_Group_Child, MUI_NewObject(MUIC_Text,
                                                                 MUIA_Text_PreParse, "\33c",
                                                                 MUIA_Text_Contents, title.c_str(),
                                                                 TAG_DONE),
                                 TAG_DONE);
    struct Screen *screen = LockPubScreen(nullptr);
    const LONG top = screen ? screen->Height - 90 : 0;
    if (screen)
        UnlockPubScreen(nullptr, screen);
    return MUI_NewObject(MUIC_Window,
                         MUIA_Window_Title, title.c_str(),
                         MUIA_Window_Role, "icon",
                         MUIA_Window_Borderless, TRUE,
                         MUIA_Window_LeftEdge, kIconMargin,
                         MUIA_Window_TopEdge, top,
                         MUIA_Window_NoFocusOnOpen, TRUE,
                         MUIA_Marsh_Window_Kind, MARSH_WINDOW_ICON,
                         MUIA_Marsh_Window_Restores, TRUE,
                         MUIA_Window_RootObject, root,
                         TAG_DONE);
}

void removeIcon(Object *app)
{
    auto found = iconWindows().find(app);
    if (found == iconWindows().end())
        return;
    Object *icon = found->second;
    iconWindows().erase(found);
    SetAttrs(icon, MUIA_Window_Open, FALSE, TAG_DONE);
    DoMethod(app, OM_REMMEMBER, icon);
    MUI_DisposeObject(icon);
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
    Object *icon = makeIcon(app);
    if (!icon)
        return;
    DoMethod(app, OM_ADDMEMBER, icon);
    iconWindows()[app] = icon;
    SetAttrs(icon, MUIA_Window_Open, TRUE, TAG_DONE);
    MarshRecord("iconify", "title", iconTitle(app).c_str());
}
