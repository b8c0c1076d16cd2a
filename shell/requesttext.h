// The error requester's texts for the system's simple requester, which knows neither
// the toolkit's style escapes nor its default-button mark: both are taken out first.
#pragma once

#include <marsh/exec.h>

constexpr LONG REQUEST_BODY_SIZE = 1024;
constexpr LONG REQUEST_BUTTON_SIZE = 40;

struct SystemRequestTexts {
    CONST_STRPTR title;
    char body[REQUEST_BODY_SIZE];
    char button[REQUEST_BUTTON_SIZE];
};

// Copies source without escape sequences (an escape and the character after it; an
// escape at the very end alone) and, with dropStars, without "*"; at most size - 1
// characters and a NUL.
void copyRequestText(STRPTR destination, CONST_STRPTR source, LONG size, BOOL dropStars);

// The title, body and button of the requester for the start-up error code.
void prepareSystemRequest(struct SystemRequestTexts *texts, LONG code);
