// The object helpers of objects.h. They are deliberately thin: each one is a single
// call into the object system or the toolkit, plus the NULL checks and the screen
// flash that the callers rely on. Read openWindow for the one rule with a side
// effect; nothing here may keep state between calls.
#include "shell/objects.h"

#include "shell/strings.h"

#include <marsh/intuition.h>

Object *newObjectA(struct IClass *cl, ClassID name, const struct TagItem *tags) { return NewObjectA(cl, name, tags); }

Object *muiNewObjectA(CONST_STRPTR name, const struct TagItem *tags) { return MUI_NewObjectA(name, tags); }

Object *doSuperNewA(struct IClass *cl, Object *obj, const struct TagItem *tags)
{
    if (cl == nullptr || obj == nullptr)
        return nullptr;
    struct opSet msg = {OM_NEW, (struct TagItem *)tags, nullptr};
    return (Object *)DoSuperMethodA(cl, obj, (Msg)&msg);
}

IPTR getAttribute(Object *obj, ULONG attribute)
{
    IPTR value = 0;
    GetAttr(attribute, obj, &value);
    return value;
}

Object *makeButton(LONG labelId, LONG helpId)
{
    Object *button = MUI_MakeObject(MUIO_Button, getString(labelId));
    if (button == nullptr)
        return nullptr;
    // One list serves with and without short help: the help slot is skipped for id 0.
    SetAttrs(button,
             MUIA_CycleChain, TRUE,
             helpId != 0 ? Tag(MUIA_ShortHelp) : TAG_IGNORE, helpId != 0 ? getString(helpId) : "",
             TAG_DONE);
    return button;
}

BOOL openWindow(Object *window)
{
    BOOL open = FALSE;
    if (window != nullptr) {
        SetAttrs(window, MUIA_Window_Open, TRUE, TAG_DONE);
        open = getAttribute(window, MUIA_Window_Open) != 0;
    }
    if (!open)
        DisplayBeep(nullptr);
    return open;
}
