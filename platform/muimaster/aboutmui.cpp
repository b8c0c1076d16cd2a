// Aboutmui.mui: the toolkit's window about itself, a Window that builds its own
// contents: the toolkit's name and version in bold, the application it serves, and an
// OK button, in the user's language (muiText). Giving MUIA_Aboutmui_Application makes it one of that application's
// windows. The OK button (also Return, as it is the active object) raises the close
// request; unless someone else takes the window away first, the window then closes.
#include "texts.h"
#include "visual.h"
#include <string>

namespace {

std::string aboutText(Object *app)
{
    std::string text = std::string("\33b") + muiText(MUIT_ABOUT_NAME) + "\33n\n" +
                       muiFormat(MUIT_ABOUT_VERSION, {IPTR(MUIMASTER_VERSION)}) + "\n\n" + muiText(MUIT_ABOUT_PURPOSE);
    IPTR title = 0;
    if (app && GetAttr(MUIA_Application_Title, app, &title) && title)
        text += "\n\n" + muiFormat(MUIT_ABOUT_USER, {title});
    return text;
}

Object *buildContents(Object *app, Object **button)
{
    *button = MUI_MakeObject(MUIO_Button, muiText(MUIT_OK));
    Object *buttonRow = MUI_NewObject(MUIC_Group,
                                      MUIA_Group_Horiz, TRUE,
                                      MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 150, TAG_DONE),
                                      MUIA_Group_Child, *button,
                                      MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 150, TAG_DONE),
                                      TAG_DONE);
    const std::string text = aboutText(app);
    return MUI_NewObject(MUIC_Group,
                         MUIA_Background, MUII_TextBack,
                         MUIA_Frame, MUIV_Frame_Group,
                         MUIA_Group_Child, MUI_NewObject(MUIC_Text,
                                                         MUIA_Text_PreParse, "\33c",
                                                         MUIA_Text_Contents, text.c_str(),
                                                         TAG_DONE),
                         MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, MUIA_FixHeightTxt, "X", TAG_DONE),
                         MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 0, MUIA_Rectangle_HBar, TRUE, TAG_DONE),
                         MUIA_Group_Child, buttonRow,
                         TAG_DONE);
}

IPTR aboutNew(struct IClass *cl, Object *obj, struct opSet *msg)
{
    Object *app = (Object *)GetTagData(MUIA_Aboutmui_Application, 0, msg->ops_AttrList);
    Object *button = nullptr;
    Object *root = buildContents(app, &button);
    struct TagItem tags[] = {
        {MUIA_Window_Title, (IPTR)muiText(MUIT_ABOUT_TITLE)},
        {MUIA_Window_Role, (IPTR) "about"},
        {MUIA_Window_SizeGadget, FALSE},
        // As the program's own About window: OK, Return or Esc close it.
        {MUIA_Window_CloseGadget, FALSE},
        {MUIA_Window_RootObject, (IPTR)root},
        {TAG_MORE, (IPTR)msg->ops_AttrList},
    };
    struct opSet super = {OM_NEW, tags, msg->ops_GInfo};
    obj = (Object *)DoSuperMethodA(cl, obj, (Msg)&super);
    if (!obj)
        return 0;
    if (app)
        DoMethod(app, OM_ADDMEMBER, obj);
    SetAttrs(obj, MUIA_Window_ActiveObject, button, TAG_DONE);
    DoMethod(button, MUIM_Notify, MUIA_Pressed, FALSE, MUIV_Notify_Window, 3, MUIM_Set, MUIA_Window_CloseRequest, TRUE);
    DoMethod(obj, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, MUIV_Notify_Self, 3, MUIM_Set, MUIA_Window_Open, FALSE);
    return (IPTR)obj;
}

}  // namespace

const ULONG MUI_ABOUTMUI_DATA_SIZE = 0;

IPTR muiAboutmuiDispatcher(struct IClass *cl, Object *obj, Msg msg)
{
    switch (msg->MethodID) {
    case OM_NEW: return aboutNew(cl, obj, (struct opSet *)msg);
    default: return DoSuperMethodA(cl, obj, msg);
    }
}
