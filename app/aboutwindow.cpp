// AboutWindow: a "Window.mui" subclass that builds its whole contents in OM_NEW: the
// centred text, a one-line gap, a separator and the OK button between two fillers.
// Start at aboutWindowNew. The tree is built in one pass without testing each object:
// a missing one makes its group fail, and the failure travels up to the window, which
// disposes of what it was given. The window never destroys itself: OK (or Return) and
// Esc raise its close request, as they do in the toolkit's own About window, and the
// application (which listens) disposes of it from the input loop. It has no close
// button, and neither has the toolkit's: OK is the way out of both.
#include "app/aboutwindow.h"

#include "shell/format.h"
#include "shell/globals.h"
#include "shell/objects.h"
#include "shell/strings.h"
#include "shell/version.h"

const char ABOUT_VERSION_TEXT[] = "Pondquill " PQ_VERSION " (" PQ_VERSION_DATE ")";

namespace {

// Spare width goes 160 : 100 : 160 to the left filler, the button and the right filler.
constexpr LONG FILLER_WEIGHT = 160;

Object *makeContents(Object *button, CONST_STRPTR body)
{
    Object *text = muiNewObject(MUIC_Text,
                                MUIA_Text_PreParse, "\33c",
                                MUIA_Text_Contents, body,
                                TAG_DONE);
    Object *leftSpace = MUI_MakeObject(MUIO_HSpace, 0);
    Object *rightSpace = MUI_MakeObject(MUIO_HSpace, 0);
    Object *textRow = muiNewObject(MUIC_Group,
                                   MUIA_Group_Horiz, TRUE,
                                   MUIA_Group_Child, leftSpace,
                                   MUIA_Group_Child, text,
                                   MUIA_Group_Child, rightSpace,
                                   TAG_DONE);
    Object *gap = muiNewObject(MUIC_Rectangle, MUIA_FixHeightTxt, "X", TAG_DONE);
    Object *bar = muiNewObject(MUIC_Rectangle,
                               MUIA_Weight, 0,
                               MUIA_Rectangle_HBar, TRUE,
                               TAG_DONE);
    Object *leftFiller = muiNewObject(MUIC_Rectangle, MUIA_Weight, FILLER_WEIGHT, TAG_DONE);
    Object *rightFiller = muiNewObject(MUIC_Rectangle, MUIA_Weight, FILLER_WEIGHT, TAG_DONE);
    Object *buttonRow = muiNewObject(MUIC_Group,
                                     MUIA_Group_Horiz, TRUE,
                                     MUIA_Group_Child, leftFiller,
                                     MUIA_Group_Child, button,
                                     MUIA_Group_Child, rightFiller,
                                     TAG_DONE);
    return muiNewObject(MUIC_Group,
                        MUIA_Background, MUII_TextBack,
                        MUIA_Group_Child, textRow,
                        MUIA_Group_Child, gap,
                        MUIA_Group_Child, bar,
                        MUIA_Group_Child, buttonRow,
                        TAG_DONE);
}

IPTR aboutWindowNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    // The text object keeps its own copy, so the buffer need not outlive OM_NEW.
    char body[ABOUT_TEXT_SIZE];
    formatBounded(body, ABOUT_TEXT_SIZE, getString(MSG_ABOUT_TEXT), ABOUT_VERSION_TEXT);
    CONST_STRPTR title = getString(MSG_ABOUT_TITLE);

    Object *button = makeButton(MSG_ABOUT_OK, 0);
    Object *root = makeContents(button, body);

    obj = doSuperNew(cl, obj,
                     MUIA_Window_Role, "WRID",
                     MUIA_Window_Title, title,
                     MUIA_Window_TaskbarEntry, FALSE,
                     MUIA_Window_AcceptDrops, FALSE,
                     MUIA_Window_AllWorkspaces, FALSE,
                     MUIA_Window_KeepAbove, FALSE,
                     MUIA_Window_CloseGadget, FALSE,
                     MUIA_Window_RootObject, root,
                     TAG_MORE, msg->ops_AttrList,
                     TAG_DONE);
    if (obj == nullptr)
        return 0;

    // The keyboard acts on OK at once; letting the button go asks the window to close.
    struct TagItem active[] = {{MUIA_Window_ActiveObject, (IPTR)button}, {TAG_DONE, 0}};
    struct opSet set = {OM_SET, active, nullptr};
    DoSuperMethodA(cl, obj, (Msg)&set);
    if (button != nullptr)
        DoMethod(button, MUIM_Notify, MUIA_Pressed, FALSE, obj, 3, MUIM_Set, MUIA_Window_CloseRequest, TRUE);
    return (IPTR)obj;
}

IPTR aboutWindowDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return aboutWindowNew(cl, obj, (struct opSet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}

}  // namespace

struct MUI_CustomClass *createAboutWindowClass(void)
{
    aboutWindowClass = MUI_CreateCustomClass(nullptr, MUIC_Window, nullptr, 0, aboutWindowDispatcher);
    return aboutWindowClass;
}

void deleteAboutWindowClass(void)
{
    if (aboutWindowClass != nullptr)
        MUI_DeleteCustomClass(aboutWindowClass);
}
