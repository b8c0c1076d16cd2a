// The toolkit's settings window (MUIM_Application_OpenConfigWindow): the bubble text
// size and the bubble colours, kept in the settings store under the application's
// base name, its texts in the user's language (muiText), with a preview of a bubble
// beside them that follows every change. "Save" stores them and closes, "Cancel"
// closes without storing. Start at
// muiOpenConfigWindow, the core's presenter.
//
// The window is one of the application's windows while it is open; its buttons act
// through hooks, and it is closed and disposed of by a method pushed to the
// application, never from inside the notification of its own button.
#include "core.h"
#include "popups.h"
#include "presenters.h"
#include "store.h"
#include "texts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr LONG MIN_SIZE = 8;
constexpr LONG MAX_SIZE = 32;
constexpr ULONG CONFIG_WINDOW_ID = 0x4D434647;  // 'MCFG'

struct ColourScheme {
    LONG name;  // muiText id
    ULONG text, back, border;
};

constexpr ColourScheme SCHEMES[] = {
    {MUIT_SCHEME_PALE_YELLOW, 0x000000, 0xffffe0, 0x404040},
    {MUIT_SCHEME_PAPER, 0x202020, 0xffffff, 0x808080},
    {MUIT_SCHEME_NIGHT, 0xf0f0f0, 0x283040, 0x90a0c0},
    {MUIT_SCHEME_MINT, 0x103020, 0xe0f8e8, 0x407050},
};
constexpr std::size_t SCHEME_COUNT = sizeof(SCHEMES) / sizeof(SCHEMES[0]);

struct ConfigState {
    Object *app = nullptr;
    Object *sizeText = nullptr;
    Object *schemeText = nullptr;
    Object *preview = nullptr;
    struct MuiSettings settings = {};
    std::size_t scheme = 0;
};

// Keyed by the window object; main task only.
std::map<Object *, ConfigState> &configStates()
{
    static std::map<Object *, ConfigState> states;
    return states;
}

Object *findConfigWindow(Object *app)
{
    for (auto &entry : configStates())
        if (entry.second.app == app)
            return entry.first;
    return nullptr;
}

std::size_t schemeOf(const struct MuiSettings &s)
{
    for (std::size_t i = 0; i < SCHEME_COUNT; i++)
        if (SCHEMES[i].text == s.bubbleTextRGB && SCHEMES[i].back == s.bubbleBackRGB)
            return i;
    return 0;
}

void showValues(ConfigState &state)
{
    const std::string size = muiFormat(MUIT_CONFIG_PIXELS, {IPTR(state.settings.bubbleFontSize)});
    SetAttrs(state.sizeText, MUIA_Text_Contents, size.c_str(), TAG_DONE);
    SetAttrs(state.schemeText, MUIA_Text_Contents, muiText(SCHEMES[state.scheme].name), TAG_DONE);
}

// Two characters more than the longest name, as room for the frame's inner space.
std::string widestSchemeName()
{
    std::string widest;
    for (const ColourScheme &scheme : SCHEMES)
        if (std::strlen(muiText(scheme.name)) > widest.size())
            widest = muiText(scheme.name);
    return widest + "__";
}

// ---- Preview ---------------------------------------------------------------------

void showPreview(ConfigState &state)
{
    SetAttrs(state.preview, MUIA_Marsh_BubblePreview_Settings, &state.settings, TAG_DONE);
}

// The settings beside a preview of the bubble they make.
Object *previewBeside(Object *settings, ConfigState &state)
{
    state.preview = MUI_NewObject(MUIC_Marsh_BubblePreview, MUIA_Frame, MUIV_Frame_Text, MUIA_Background,
                                  MUII_TextBack, MUIA_Marsh_BubblePreview_Settings, &state.settings, TAG_DONE);
    return MUI_NewObject(MUIC_Group, MUIA_Group_Horiz, TRUE, MUIA_Group_Child, settings, MUIA_Group_Child,
                         state.preview, TAG_DONE);
}

IPTR closeConfig(Object *app, IPTR *words)
{
    Object *win = (Object *)words[0];
    configStates().erase(win);
    SetAttrs(win, MUIA_Window_Open, FALSE, TAG_DONE);
    DoMethod(app, OM_REMMEMBER, win);
    MUI_DisposeObject(win);
    return 0;
}

void pushClose(Object *win, ConfigState &state)
{
    DoMethod(state.app, MUIM_Application_PushMethod, state.app, 3, MUIM_CallHook, closeConfig, win);
}

enum : IPTR { ACT_SMALLER = 1, ACT_LARGER, ACT_SCHEME, ACT_SAVE, ACT_CANCEL };

IPTR configAction(Object *win, IPTR *words)
{
    auto found = configStates().find(win);
    if (found == configStates().end())
        return 0;
    ConfigState &state = found->second;
    struct MuiSettings &s = state.settings;
    switch (words[0]) {
    case ACT_SMALLER: s.bubbleFontSize = std::max(MIN_SIZE, s.bubbleFontSize - 1); break;
    case ACT_LARGER: s.bubbleFontSize = std::min(MAX_SIZE, s.bubbleFontSize + 1); break;
    case ACT_SCHEME:
        state.scheme = (state.scheme + 1) % SCHEME_COUNT;
        s.bubbleTextRGB = SCHEMES[state.scheme].text;
        s.bubbleBackRGB = SCHEMES[state.scheme].back;
        s.bubbleBorderRGB = SCHEMES[state.scheme].border;
        break;
    case ACT_SAVE: {
        struct MuiStoreFailure failure;
        if (!muiSaveSettings(muiApplicationBase(state.app), &s, &failure))
            muiTellStoreFailure(win, MUIT_SETTINGS_NOT_SAVED, &failure);
        pushClose(win, state);
        return 0;
    }
    case ACT_CANCEL: pushClose(win, state); return 0;
    default: return 0;
    }
    showValues(state);
    showPreview(state);
    return 0;
}

Object *button(CONST_STRPTR label, IPTR action, std::vector<std::pair<Object *, IPTR>> &wiring)
{
    Object *b = MUI_MakeObject(MUIO_Button, label);
    if (b) {
        SetAttrs(b, MUIA_CycleChain, TRUE, TAG_DONE);
        wiring.push_back({b, action});
    }
    return b;
}

Object *row(CONST_STRPTR label, Object *value, Object *a, Object *b)
{
    return MUI_NewObject(MUIC_Group, MUIA_Group_Horiz, TRUE,
                         MUIA_Group_Child, MUI_NewObject(MUIC_Text, MUIA_Text_Contents, label, MUIA_HorizWeight, 0, TAG_DONE),
                         MUIA_Group_Child, value,
                         MUIA_Group_Child, a,
                         b ? Tag(MUIA_Group_Child) : Tag(TAG_IGNORE), b,
                         TAG_DONE);
}

}  // namespace

BOOL muiOpenConfigWindow(Object *app)
{
    if (!app)
        return FALSE;
    if (Object *open = findConfigWindow(app)) {
        SetAttrs(open, MUIA_Window_Open, TRUE, TAG_DONE);
        return TRUE;
    }
    ConfigState state;
    state.app = app;
    muiLoadSettings(muiApplicationBase(app), &state.settings);
    state.scheme = schemeOf(state.settings);
    std::vector<std::pair<Object *, IPTR>> wiring;
    // The value fields are a little wider than their widest text (the sizes have two
    // digits), so nothing jumps while choosing.
    const std::string widestSize = muiFormat(MUIT_CONFIG_PIXELS, {IPTR(100)});
    state.sizeText = MUI_NewObject(MUIC_Text, MUIA_Frame, MUIV_Frame_Text, MUIA_Background, MUII_TextBack,
                                   MUIA_FixWidthTxt, widestSize.c_str(), TAG_DONE);
    state.schemeText = MUI_NewObject(MUIC_Text, MUIA_Frame, MUIV_Frame_Text, MUIA_Background, MUII_TextBack,
                                     MUIA_FixWidthTxt, widestSchemeName().c_str(), TAG_DONE);
    CONST_STRPTR base = muiApplicationBase(app);
    const std::string heading = std::string("\33c\33b") + muiText(MUIT_CONFIG_HEADING) + "\33n\n" +
                                muiFormat(MUIT_CONFIG_FOR, {IPTR(base ? base : muiText(MUIT_CONFIG_ANY_APPLICATION))});
    Object *root = MUI_NewObject(MUIC_Group,
        MUIA_Group_Child, MUI_NewObject(MUIC_Text, MUIA_Text_Contents, heading.c_str(), TAG_DONE),
        MUIA_Group_Child, row(muiText(MUIT_CONFIG_SIZE), state.sizeText,
                              button(muiText(MUIT_CONFIG_SMALLER), ACT_SMALLER, wiring),
                              button(muiText(MUIT_CONFIG_LARGER), ACT_LARGER, wiring)),
        MUIA_Group_Child, row(muiText(MUIT_CONFIG_COLOURS), state.schemeText,
                              button(muiText(MUIT_CONFIG_NEXT), ACT_SCHEME, wiring), nullptr),
        MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, MUIA_Weight, 0, MUIA_Rectangle_HBar, TRUE, TAG_DONE),
        MUIA_Group_Child, MUI_NewObject(MUIC_Group, MUIA_Group_Horiz, TRUE,
                                        MUIA_Group_Child, button(muiText(MUIT_CONFIG_SAVE), ACT_SAVE, wiring),
                                        MUIA_Group_Child, MUI_NewObject(MUIC_Rectangle, TAG_DONE),
                                        MUIA_Group_Child, button(muiText(MUIT_CONFIG_CANCEL), ACT_CANCEL, wiring),
                                        TAG_DONE),
        TAG_DONE);
    Object *win = MUI_NewObject(MUIC_Window,
                                MUIA_Window_Title, muiText(MUIT_CONFIG_TITLE),
                                MUIA_Window_Role, "settings",
                                MUIA_Window_ID, CONFIG_WINDOW_ID,
                                MUIA_Window_SizeGadget, FALSE,
                                MUIA_Window_RootObject, previewBeside(root, state),
                                TAG_DONE);
    if (!win)
        return FALSE;  // the tree went with it: groups and windows dispose of what they were given
    DoMethod(app, OM_ADDMEMBER, win);
    for (auto [b, action] : wiring)
        DoMethod(b, MUIM_Notify, MUIA_Pressed, FALSE, win, 3, MUIM_CallHook, configAction, action);
    DoMethod(win, MUIM_Notify, MUIA_Window_CloseRequest, TRUE, win, 3, MUIM_CallHook, configAction, IPTR(ACT_CANCEL));
    configStates()[win] = state;
    showValues(configStates()[win]);
    SetAttrs(win, MUIA_Window_Open, TRUE, TAG_DONE);
    IPTR open = FALSE;
    GetAttr(MUIA_Window_Open, win, &open);
    if (!open) {
        configStates().erase(win);
        DoMethod(app, OM_REMMEMBER, win);
        MUI_DisposeObject(win);
        return FALSE;
    }
    return TRUE;
}
