// The user's input to the view (the decoder's input of GIF bytes is gifdecode's): the
// end of a drag of the figure (a gadget-up of the drag gadget), which asks the
// application to reopen the window at its new place, and the "Hotlist" context menu,
// whose items open web pages through openurl.library (and say so in a requester when
// one cannot be opened). Start at viewHandleEvent, then viewContextMenuChoice and the
// two tables below.
//
// The event handler never eats an event: other handlers of the window see it too.
// Reopening is pushed to the application, never done inside the event, because it
// disposes of the very handler that is running. Addresses come only from the fixed
// table here; nothing a user typed ever reaches the browser call.
#include "view/viewmethods.h"

#include "app/fromview.h"
#include "shell/format.h"
#include "shell/globals.h"
#include "shell/requesttext.h"
#include "shell/strings.h"

#include <marsh/intuition.h>
#include <marsh/openurl.h>

namespace {

constexpr IPTR HOME_USERDATA = MSG_HOTLIST_HOME;

// The home page is the README installed next to the program; openurl.library opens a
// file of this system as a file address.
constexpr CONST_STRPTR HOME_PAGE = "PROGDIR:README.md";

struct Site {
    CONST_STRPTR label;  // the same in every language
    CONST_STRPTR address;
};

// Indexed by user data 0..5. The menu shows them in the order 0, 1, 3, 2, 4, 5.
// clang-format off
constexpr Site SITES[] = {
    {"GNU Project", "https://www.gnu.org"},
    {"The Linux Kernel", "https://www.kernel.org"},
    {"Debian", "https://www.debian.org"},
    {"freedesktop.org", "https://www.freedesktop.org"},
    {"KDE Community", "https://www.kde.org"},
    {"GNOME", "https://www.gnome.org"},
};
// clang-format on
constexpr IPTR SITE_COUNT = sizeof SITES / sizeof SITES[0];

// The string ids of the two entries that follow the catalog language.
constexpr LONG HOTLIST_TITLE_ENTRY = 0;
constexpr LONG HOTLIST_HOME_ENTRY = 1;

// A chosen menu object that is a real item: not a menu title (which has no item
// title) and not the bar. Titles and bars carry user data 0 in the table, which is
// also site 0's, so the user data alone cannot tell them apart.
BOOL isChoosableItem(Object *item)
{
    IPTR title = 0;
    if (item == nullptr || !GetAttr(MUIA_Menuitem_Title, item, &title))
        return FALSE;
    return title != 0 && (STRPTR)title != NM_BARLABEL;
}

// A choice that opens nothing would look like a menu that does not work; the address
// is given whole, so that it can be opened by other means.
void tellLinkFailed(Object *obj, CONST_STRPTR address)
{
    char text[REQUEST_BODY_SIZE];
    formatBounded(text, sizeof text, getString(MSG_LINK_FAILED), address);
    // As in the error requester, the text is an argument, never the format.
    const IPTR args[] = {(IPTR)text};
    MUI_RequestA(_app(obj), _win(obj), 0, getString(MSG_APP_TITLE), getString(MSG_ERROR_GADGETS), "%s", args, 1);
}

}  // namespace

struct NewMenu hotlistMenu[] = {
    {NM_TITLE, (CONST_STRPTR)(IPTR)MSG_HOTLIST_TITLE, nullptr, 0, 0, nullptr},
    {NM_ITEM, (CONST_STRPTR)(IPTR)MSG_HOTLIST_HOME, nullptr, 0, 0, (APTR)HOME_USERDATA},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, SITES[0].label, nullptr, 0, 0, (APTR) nullptr},
    {NM_ITEM, SITES[1].label, nullptr, 0, 0, (APTR)1},
    {NM_ITEM, SITES[3].label, nullptr, 0, 0, (APTR)3},
    {NM_ITEM, SITES[2].label, nullptr, 0, 0, (APTR)2},
    {NM_ITEM, SITES[4].label, nullptr, 0, 0, (APTR)4},
    {NM_ITEM, SITES[5].label, nullptr, 0, 0, (APTR)5},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

// Runs whenever the class is made; the labels are set from their ids each time, so a
// class made again after a shut-down finds the same texts.
void localizeHotlist(void)
{
    hotlistMenu[HOTLIST_TITLE_ENTRY].nm_Label = getString(MSG_HOTLIST_TITLE);
    hotlistMenu[HOTLIST_HOME_ENTRY].nm_Label = getString(MSG_HOTLIST_HOME);
}

CONST_STRPTR siteUrls(IPTR userData)
{
    if (userData == HOME_USERDATA)
        return HOME_PAGE;
    if (userData < SITE_COUNT)
        return SITES[userData].address;
    return nullptr;
}

IPTR viewHandleEvent(struct IClass *cl, Object *obj, struct MUIP_HandleEvent *msg)
{
    (void)msg;
    struct MascotViewData *data = viewData(cl, obj);
    struct Window *window = _window(obj);
    if (window->LeftEdge == data->lastLeft && window->TopEdge == data->lastTop)
        return 0;
    data->lastLeft = window->LeftEdge;
    data->lastTop = window->TopEdge;
    Object *app = _app(obj);
    DoMethod(app, MUIM_Application_PushMethod, app, 1, MUIM_MascotApp_ReopenMainWindow);
    return 0;
}

IPTR viewContextMenuBuild(struct IClass *cl, Object *obj, struct MUIP_ContextMenuBuild *msg)
{
    (void)msg;
    return (IPTR)viewData(cl, obj)->contextMenu;
}

IPTR viewContextMenuChoice(struct IClass *cl, Object *obj, struct MUIP_ContextMenuChoice *msg)
{
    (void)cl;
    (void)obj;
    if (!isChoosableItem(msg->item))
        return 0;
    IPTR userData = 0;
    GetAttr(MUIA_UserData, msg->item, &userData);
    CONST_STRPTR address = siteUrls(userData);
    if (address == nullptr)
        return 0;
    // Without openurl.library the links are simply not offered to anyone; an opener
    // that fails is told, with the address.
    if (OpenURLBase != nullptr && !URL_OpenA(address, nullptr))
        tellLinkFailed(obj, address);
    return 0;
}
