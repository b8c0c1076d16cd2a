// showError: how a start-up failure reaches the user, by what is open at that moment.
// With intuition and dos the system's simple requester shows the texts of
// prepareSystemRequest; with neither, only the process's secondary result tells. The
// toolkit's own requester, used first once the toolkit's library is open, joins this
// file together with the toolkit; until then the simple requester stands in for it.
// This file must never use a message text as a format: a translated text with a "%"
// in it is shown as it stands.
#include "shell/strings.h"

#include "shell/globals.h"

#include <marsh/dos.h>
#include <marsh/intuition.h>

namespace {

void showSystemRequest(LONG code)
{
    struct SystemRequestTexts texts;
    prepareSystemRequest(&texts, code);
    // Mended: the body is the argument of a "%s", never the format itself, so that a
    // message with a "%" in it can neither garble the text nor read missing arguments.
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
    if (IntuitionBase != nullptr && DOSBase != nullptr) {
        showSystemRequest(code);
        return;
    }
    struct Process *self = (struct Process *)FindTask(nullptr);
    self->pr_Result2 = ERROR_INVALID_RESIDENT_LIBRARY;
}
