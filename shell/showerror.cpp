// showError: how a start-up failure reaches the user, by what is open at that moment.
// With the toolkit open, its own requester shows the texts as they are, style escapes
// included; without it but with intuition and dos, the system's simple requester shows
// the texts of prepareSystemRequest; with neither, standard error and the process's
// secondary result tell. Start with showError. The body is the error's message and,
// when the failing stage noted what it was about (startupProblem), a second line that
// names the file or library and the reason. This file must never use a message text as
// a format: a translated text with a "%" in it is shown as it stands, and only the
// reason's own text, checked against the built-in one by getString, formats.
#include "shell/showerror.h"

#include "shell/format.h"
#include "shell/globals.h"
#include "shell/requesttext.h"
#include "shell/strings.h"

#include <marsh/dos.h>
#include <marsh/intuition.h>
#include <marsh/muimaster.h>

#include <cstdio>

namespace {

// The message of code, then the noted reason on a line of its own.
void errorBody(STRPTR body, LONG code)
{
    LONG used = formatBounded(body, REQUEST_BODY_SIZE, "%s", getString(code));
    if (startupProblem.reason == 0 || used >= REQUEST_BODY_SIZE - 2)
        return;
    body[used++] = '\n';
    formatBounded(body + used, REQUEST_BODY_SIZE - used, getString(startupProblem.reason), startupProblem.subject,
                  startupProblem.number);
}

// The requester wants an application for its looks; without one it still shows.
void showToolkitRequest(CONST_STRPTR body)
{
    Object *app = MUI_NewObject(MUIC_Application,
                                MUIA_Application_UseCommodities, FALSE,
                                MUIA_Application_UseRexx, FALSE,
                                TAG_DONE);
    // Mended: the body is the argument of a "%s", never the format itself, so that a
    // message with a "%" in it can neither garble the text nor read missing arguments.
    const IPTR args[] = {(IPTR)body};
    MUI_RequestA(app, nullptr, 0, getString(MSG_ERROR_TITLE), getString(MSG_ERROR_GADGETS), "%s", args, 1);
    if (app != nullptr)
        MUI_DisposeObject(app);
}

void showSystemRequest(LONG code, CONST_STRPTR body)
{
    struct SystemRequestTexts texts;
    prepareSystemRequest(&texts, code);
    copyRequestText(texts.body, body, REQUEST_BODY_SIZE, FALSE);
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

// Without intuition or dos nothing can be shown on the screen; the terminal, if there
// is one, is still there.
void tellStandardError(CONST_STRPTR body)
{
    char plain[REQUEST_BODY_SIZE];
    copyRequestText(plain, body, REQUEST_BODY_SIZE, FALSE);
    std::fprintf(stderr, "%s\n%s\n", getString(MSG_ERROR_TITLE), plain);
}

}  // namespace

void showError(LONG code)
{
    char body[REQUEST_BODY_SIZE];
    errorBody(body, code);
    if (MUIMasterBase != nullptr) {
        showToolkitRequest(body);
        return;
    }
    if (IntuitionBase != nullptr && DOSBase != nullptr) {
        showSystemRequest(code, body);
        return;
    }
    tellStandardError(body);
    struct Process *self = (struct Process *)FindTask(nullptr);
    self->pr_Result2 = ERROR_INVALID_RESIDENT_LIBRARY;
}
