// showError: how a start-up failure reaches the user, by what is open at that moment.
// With the toolkit open, its own requester shows the texts as they are, style escapes
// included; without it but with intuition and dos, the system's simple requester shows
// the texts of prepareSystemRequest; with neither, only the process's secondary result
// tells. Start with showError. This file must never use a message text as a format: a
// translated text with a "%" in it is shown as it stands.
#include "shell/strings.h"

#include "shell/globals.h"

#include <marsh/dos.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

namespace {

// The requester wants an application for its looks; without one it still shows.
void showToolkitRequest(LONG code)
{
    Object *app = MUI_NewObject(MUIC_Application,
                                MUIA_Application_UseCommodities, FALSE,
                                MUIA_Application_UseRexx, FALSE,
                                TAG_DONE);
    // Mended: the body is the argument of a "%s", never the format itself, so that a
    // message with a "%" in it can neither garble the text nor read missing arguments.
    const IPTR args[] = {(IPTR)getString(code)};
    MUI_RequestA(app, nullptr, 0, getString(MSG_ERROR_TITLE), getString(MSG_ERROR_GADGETS), "%s", args, 1);
    if (app != nullptr)
        MUI_DisposeObject(app);
}

void showSystemRequest(LONG code)
{
    struct SystemRequestTexts texts;
    prepareSystemRequest(&texts, code);
    // Mended as above: the prepared body is an argument, not the format.
    struct EasyStruct request = {};
    request.es_StructSize = sizeof(struct EasyStruct);
    request.es_Flags = 0;
    request.es_Title = texts.title;
    request.es_TextFormat = "%s";
    request.es_GadgetFormat = texts.button;
    const IPTR args[] = {(IPTR)texts.body};
    EasyRequestArgs(nullptr, &request, nullptr, args, 1);
}

}  // namespace

void showError(LONG code)
{
    if (MUIMasterBase != nullptr) {
        showToolkitRequest(code);
        return;
    }
    if (IntuitionBase != nullptr && DOSBase != nullptr) {
        showSystemRequest(code);
        return;
    }
    struct Process *self = (struct Process *)FindTask(nullptr);
    self->pr_Result2 = ERROR_INVALID_RESIDENT_LIBRARY;
}
