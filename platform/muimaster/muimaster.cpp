// marsh_muimaster's library calls: custom classes, objects by class name, ready-made
// objects, redraws and requesters, and the toolkit classes' creation from the class
// table. Start at muiFindClass: a toolkit class comes into being the first time it is
// asked for (with its superclasses) and then stays for the whole run, so that objects
// and custom classes can rely on it at any time. The drawing of requesters is left to
// the presenter the visual half registers; this file never draws.
#include "core.h"
#include "presenters.h"

#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct ToolkitClasses {
    std::recursive_mutex lock;
    std::map<std::string, struct IClass *> made;
    std::vector<struct IClass *> inOrder;  // superclasses before their subclasses
};

// Never destroyed: the classes outlive every object, including objects still being
// disposed of while the process exits.
ToolkitClasses &toolkitClasses()
{
    static ToolkitClasses *classes = new ToolkitClasses;
    return *classes;
}

// At the very end the classes that nothing uses any more are given back, newest first
// (a class is freed only without objects and subclasses), so that a finished program
// leaves no memory of the toolkit behind for a leak checker to report.
void freeUnusedClassesAtExit()
{
    ToolkitClasses &classes = toolkitClasses();
    std::lock_guard guard(classes.lock);
    for (auto cl = classes.inOrder.rbegin(); cl != classes.inOrder.rend(); ++cl) {
        if ((*cl)->cl_ObjectCount || (*cl)->cl_SubclassCount)
            continue;
        classes.made.erase((*cl)->cl_ID);
        RemoveClass(*cl);
        FreeClass(*cl);
    }
    classes.inOrder.clear();
}

const struct MuiClassSpec *findSpec(CONST_STRPTR name)
{
    for (ULONG i = 0; i < MUI_CLASS_TABLE_SIZE; i++)
        if (std::strcmp(MUI_CLASS_TABLE[i].name, name) == 0)
            return &MUI_CLASS_TABLE[i];
    return nullptr;
}

struct IClass *makeToolkitClass(const struct MuiClassSpec *entry)
{
    struct IClass *super = std::strcmp(entry->superName, "rootclass") == 0 ? FindClass("rootclass")
                                                                           : muiFindClass(entry->superName);
    if (!super)
        return nullptr;
    struct IClass *cl = MakeClass(entry->name, nullptr, super, entry->dataSize, 0);
    if (!cl)
        return nullptr;
    cl->cl_Dispatcher = entry->dispatcher;
    AddClass(cl);
    return cl;
}

MuiPresenters &presenters()
{
    static MuiPresenters current{};
    return current;
}

// ---- Ready-made objects ------------------------------------------------------------

// The letter after "_" becomes the object's control character.
Object *makeButton(CONST_STRPTR label)
{
    if (!label)
        return nullptr;
    char hiChar = 0;
    const std::string shown = muiShownLabel(label, &hiChar);
    return MUI_NewObject(MUIC_Text,
                         MUIA_Frame, MUIV_Frame_Button,
                         MUIA_Background, MUII_ButtonBack,
                         MUIA_InputMode, MUIV_InputMode_RelVerify,
                         MUIA_Text_PreParse, "\33c",
                         MUIA_Text_Contents, shown.c_str(),
                         hiChar ? Tag(MUIA_Text_HiChar) : TAG_IGNORE, hiChar,
                         hiChar ? Tag(MUIA_ControlChar) : TAG_IGNORE, std::tolower((unsigned char)hiChar),
                         TAG_DONE);
}

Object *makeSpace(bool horizontal, LONG pixels)
{
    return MUI_NewObject(MUIC_Rectangle,
                         horizontal ? MUIA_VertWeight : MUIA_HorizWeight, 0,
                         pixels > 0 ? Tag(horizontal ? MUIA_FixWidth : MUIA_FixHeight) : TAG_IGNORE, pixels,
                         TAG_DONE);
}

Object *makeHBar(LONG space)
{
    return MUI_NewObject(MUIC_Rectangle,
                         MUIA_Rectangle_HBar, TRUE,
                         MUIA_VertWeight, 0,
                         MUIA_InnerTop, space,
                         MUIA_InnerBottom, space,
                         TAG_DONE);
}

// With the key check an item's label "K\0Text" names its shortcut K and its title Text.
void splitLabel(const struct NewMenu *entry, bool keyCheck, CONST_STRPTR *title, CONST_STRPTR *shortcut)
{
    *title = entry->nm_Label;
    *shortcut = entry->nm_CommKey;
    const bool isText = entry->nm_Label && entry->nm_Label != NM_BARLABEL;
    if (keyCheck && isText && entry->nm_Type != NM_TITLE && entry->nm_Label[0] && !entry->nm_Label[1]) {
        *shortcut = entry->nm_Label;
        *title = entry->nm_Label + 2;
    }
}

Object *makeMenuEntry(const struct NewMenu *entry, bool keyCheck)
{
    CONST_STRPTR title, shortcut;
    splitLabel(entry, keyCheck, &title, &shortcut);
    if (entry->nm_Type == NM_TITLE)
        return MUI_NewObject(MUIC_Menu,
                             MUIA_Menu_Title, title,
                             MUIA_Menu_Enabled, !(entry->nm_Flags & NM_MENUDISABLED),
                             MUIA_UserData, entry->nm_UserData,
                             TAG_DONE);
    return MUI_NewObject(MUIC_Menuitem,
                         MUIA_Menuitem_Title, title,
                         shortcut ? Tag(MUIA_Menuitem_Shortcut) : TAG_IGNORE, shortcut,
                         MUIA_Menuitem_Checkit, (entry->nm_Flags & CHECKIT) != 0,
                         MUIA_Menuitem_Checked, (entry->nm_Flags & CHECKED) != 0,
                         MUIA_Menuitem_Toggle, (entry->nm_Flags & MENUTOGGLE) != 0,
                         MUIA_Menuitem_Enabled, !(entry->nm_Flags & NM_ITEMDISABLED),
                         MUIA_Menuitem_Exclude, entry->nm_MutualExclude,
                         MUIA_UserData, entry->nm_UserData,
                         TAG_DONE);
}

// Items before any title, submenu items before any item, or unknown entry types make
// the table malformed: no strip rather than a strip that silently lacks entries.
Object *makeMenustrip(const struct NewMenu *table, ULONG flags)
{
    if (!table)
        return nullptr;
    Object *strip = MUI_NewObject(MUIC_Menustrip, TAG_DONE);
    if (!strip)
        return nullptr;
    const bool keyCheck = flags & MUIO_MenustripNM_CommandKeyCheck;
    Object *menu = nullptr, *item = nullptr;
    for (const struct NewMenu *entry = table; entry->nm_Type != NM_END; entry++) {
        Object *parent = entry->nm_Type == NM_TITLE  ? strip
                         : entry->nm_Type == NM_ITEM ? menu
                         : entry->nm_Type == NM_SUB  ? item
                                                     : nullptr;
        Object *made = parent ? makeMenuEntry(entry, keyCheck) : nullptr;
        if (!made) {
            MUI_DisposeObject(strip);
            return nullptr;
        }
        DoMethod(parent, OM_ADDMEMBER, made);
        if (entry->nm_Type == NM_TITLE) {
            menu = made;
            item = nullptr;
        } else if (entry->nm_Type == NM_ITEM) {
            item = made;
        }
    }
    return strip;
}

// ---- Requesters --------------------------------------------------------------------

struct Buttons {
    std::vector<std::string> labels;
    ULONG defaultButton = 0;
    bool defaultGiven = false;
};

Buttons parseButtons(CONST_STRPTR gadgets)
{
    Buttons buttons;
    std::string current;
    auto finish = [&] {
        if (!current.empty() && current[0] == '*') {
            current.erase(0, 1);
            if (!buttons.defaultGiven) {
                buttons.defaultButton = ULONG(buttons.labels.size());
                buttons.defaultGiven = true;
            }
        }
        buttons.labels.push_back(current);
        current.clear();
    };
    for (const char *at = gadgets ? gadgets : ""; *at; at++) {
        if (*at == '|')
            finish();
        else
            current += *at;
    }
    finish();
    // Without a mark the rightmost button, which answers 0, is the safe default.
    if (!buttons.defaultGiven)
        buttons.defaultButton = ULONG(buttons.labels.size() - 1);
    return buttons;
}

// A terminal knows neither the style escapes (an escape and the character after it)
// nor the shortcut marks; it would even take an escape for one of its own.
std::string withoutEscapes(CONST_STRPTR text)
{
    std::string plain;
    for (const char *at = text ? text : ""; *at; at++) {
        if (*at == '\033') {
            if (at[1])
                at++;
            continue;
        }
        plain += *at;
    }
    return plain;
}

// Without a way to show it the requester still reaches the user, as text: the title,
// the body and the buttons as a user would see them, all in one write.
LONG requestOnStandardError(const struct MuiRequest *request)
{
    std::string text = withoutEscapes(request->title) + "\n" + withoutEscapes(request->body) + "\n";
    for (ULONG i = 0; i < request->buttonCount; i++)
        text += std::string(i ? " [" : "[") + muiShownLabel(request->buttons[i], nullptr) + "]";
    text += "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    return LONG(request->defaultButton);
}

}  // namespace

struct IClass *muiFindClass(CONST_STRPTR name)
{
    if (!name)
        return nullptr;
    ToolkitClasses &classes = toolkitClasses();
    std::lock_guard guard(classes.lock);
    if (auto found = classes.made.find(name); found != classes.made.end())
        return found->second;
    const struct MuiClassSpec *entry = findSpec(name);
    struct IClass *cl = entry ? makeToolkitClass(entry) : nullptr;
    if (cl) {
        if (classes.inOrder.empty())
            std::atexit(freeUnusedClassesAtExit);
        classes.made.emplace(name, cl);
        classes.inOrder.push_back(cl);
    }
    return cl;
}

struct MUI_CustomClass *MUI_CreateCustomClass(struct Library *, CONST_STRPTR supername, struct MUI_CustomClass *supmcc,
                                              ULONG datasize, ClassDispatcher dispatcher)
{
    struct IClass *super = supmcc ? supmcc->mcc_Class : muiFindClass(supername);
    if (!super || !dispatcher)
        return nullptr;
    auto *mcc = (struct MUI_CustomClass *)AllocVec(sizeof(struct MUI_CustomClass), MEMF_ANY | MEMF_CLEAR);
    if (!mcc)
        return nullptr;
    struct IClass *cl = MakeClass(nullptr, nullptr, super, datasize, 0);
    if (!cl) {
        FreeVec(mcc);
        return nullptr;
    }
    cl->cl_Dispatcher = dispatcher;
    cl->cl_UserData = (IPTR)mcc;
    mcc->mcc_Class = cl;
    mcc->mcc_Super = super;
    return mcc;
}

BOOL MUI_DeleteCustomClass(struct MUI_CustomClass *mcc)
{
    if (!mcc)
        return TRUE;
    if (!FreeClass(mcc->mcc_Class))
        return FALSE;
    FreeVec(mcc);
    return TRUE;
}

namespace {

// What a toolkit class takes charge of when it is given in its creation tags.
constexpr Tag HANDED_OVER_TAGS[] = {
    MUIA_Group_Child, MUIA_Family_Child, MUIA_Window_RootObject, MUIA_Application_Window, MUIA_Application_Menustrip,
};

// An object that was never made still owns what it was given, as one that failed does.
void disposeHandedObjects(const struct TagItem *tags)
{
    struct TagItem *state = (struct TagItem *)tags;
    while (struct TagItem *tag = NextTagItem(&state))
        for (Tag handed : HANDED_OVER_TAGS)
            if (tag->ti_Tag == handed)
                MUI_DisposeObject((Object *)tag->ti_Data);
}

}  // namespace

Object *MUI_NewObjectA(CONST_STRPTR classname, const struct TagItem *tags)
{
    struct IClass *cl = muiFindClass(classname);
    if (!cl) {
        disposeHandedObjects(tags);
        return nullptr;
    }
    return NewObjectA(cl, nullptr, tags);
}

void MUI_DisposeObject(Object *obj) { DisposeObject(obj); }

Object *MUI_MakeObjectA(LONG type, IPTR *params)
{
    if (!params)
        return nullptr;
    switch (type) {
    case MUIO_Button: return makeButton((CONST_STRPTR)params[0]);
    case MUIO_HSpace: return makeSpace(true, (LONG)params[0]);
    case MUIO_VSpace: return makeSpace(false, (LONG)params[0]);
    case MUIO_HBar: return makeHBar((LONG)params[0]);
    case MUIO_MenustripNM: return makeMenustrip((const struct NewMenu *)params[0], (ULONG)params[1]);
    default: return nullptr;
    }
}

void MUI_Redraw(Object *obj, ULONG flags)
{
    if (!obj || !(muiNotifyData(obj)->mnd_Flags & MNDF_AREA))
        return;
    if (muiAreaData(obj)->mad_Flags & MADF_MARSH_SHOWN)
        DoMethod(obj, MUIM_Draw, flags);
}

LONG MUI_RequestA(Object *app, Object *win, ULONG, CONST_STRPTR title, CONST_STRPTR gadgets, CONST_STRPTR format,
                  const IPTR *params, ULONG paramCount)
{
    const Buttons buttons = parseButtons(gadgets);
    const std::string body = MarshFormatText(format, params, paramCount);
    std::vector<CONST_STRPTR> labels;
    for (const std::string &label : buttons.labels)
        labels.push_back(label.c_str());
    const struct MuiRequest request = {
        app, win, title, body.c_str(), labels.data(), ULONG(labels.size()), buttons.defaultButton,
    };
    LONG chosen = presenters().request ? presenters().request(&request) : -1;
    if (chosen < 0 || ULONG(chosen) >= request.buttonCount)
        chosen = requestOnStandardError(&request);
    return muiRequestResult(ULONG(chosen), request.buttonCount);
}

LONG muiRequestResult(ULONG buttonIndex, ULONG buttonCount)
{
    return buttonIndex + 1 >= buttonCount ? 0 : LONG(buttonIndex + 1);
}

void muiSetPresenters(const struct MuiPresenters *newPresenters)
{
    presenters() = newPresenters ? *newPresenters : MuiPresenters{};
}

const struct MuiPresenters *muiPresenters(void) { return &presenters(); }

std::string muiShownLabel(CONST_STRPTR label, char *key)
{
    std::string shown;
    char mark = 0;
    for (const char *at = label ? label : ""; *at; at++) {
        if (*at == '_' && at[1] && !mark) {
            mark = at[1];
            continue;
        }
        shown += *at;
    }
    if (key)
        *key = mark;
    return shown;
}

STRPTR muiCopyText(CONST_STRPTR text)
{
    if (!text || text == NM_BARLABEL)
        return (STRPTR)text;
    const ULONG size = ULONG(std::strlen(text) + 1);
    auto *copy = (STRPTR)AllocVec(size, MEMF_ANY);
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void muiFreeText(STRPTR text)
{
    if (text != NM_BARLABEL)
        FreeVec(text);
}

BOOL muiReplaceText(STRPTR *slot, CONST_STRPTR text)
{
    STRPTR copy = muiCopyText(text);
    if (text && !copy)
        return FALSE;
    muiFreeText(*slot);
    *slot = copy;
    return TRUE;
}
