// MainWindow: a "Window.mui" subclass that handles only OM_NEW, where it puts its own
// window tags in front of the caller's (the backdrop setting and the root group come
// from the application). Everything else, opening, closing and snapshots included,
// is the toolkit window's own business and passes through unchanged. The window has
// no border, bar or gadgets: the figure itself is dragged to move it.
#include "app/mainwindow.h"

#include "shell/globals.h"
#include "shell/objects.h"

namespace {

IPTR mainWindowNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    return (IPTR)doSuperNew(cl, obj,
                            MUIA_Window_Role, "Main",
                            MUIA_Window_ID, MAINWINDOW_ID,
                            MUIA_Window_TaskbarEntry, FALSE,
                            MUIA_Window_AcceptDrops, FALSE,
                            MUIA_Window_AllWorkspaces, FALSE,
                            MUIA_Window_KeepAbove, FALSE,
                            MUIA_Window_SizeGadget, FALSE,
                            MUIA_Window_CloseGadget, FALSE,
                            MUIA_Window_DepthGadget, FALSE,
                            MUIA_Window_DragBar, FALSE,
                            MUIA_Window_Borderless, TRUE,
                            MUIA_Window_NoFocusOnOpen, TRUE,
                            TAG_MORE, msg->ops_AttrList,
                            TAG_DONE);
}

IPTR mainWindowDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return mainWindowNew(cl, obj, (struct opSet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

}  // namespace

struct MUI_CustomClass *createMainWindowClass(void)
{
    mainWindowClass = MUI_CreateCustomClass(nullptr, MUIC_Window, nullptr, 0, mainWindowDispatcher);
    return mainWindowClass;
}

void deleteMainWindowClass(void) { MUI_DeleteCustomClass(mainWindowClass); }
