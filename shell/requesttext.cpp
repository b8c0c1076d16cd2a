// The error requester's texts (requesttext.h): the table's texts without the toolkit's
// escapes and default-button mark, cut to the system requester's buffers.
#include "shell/requesttext.h"

#include "shell/strings.h"

namespace {

constexpr char ESCAPE = 27;

}  // namespace

void copyRequestText(STRPTR destination, CONST_STRPTR source, LONG size, BOOL dropStars)
{
    if (size < 1)
        return;
    LONG stored = 0;
    while (*source != '\0' && stored < size - 1) {
        char c = *source++;
        if (c == ESCAPE) {
            if (*source != '\0')
                source++;
            continue;
        }
        if (dropStars && c == '*')
            continue;
        destination[stored++] = c;
    }
    destination[stored] = '\0';
}

void prepareSystemRequest(struct SystemRequestTexts *texts, LONG code)
{
    texts->title = getString(MSG_ERROR_TITLE);
    copyRequestText(texts->body, getString(code), REQUEST_BODY_SIZE, FALSE);
    copyRequestText(texts->button, getString(MSG_ERROR_GADGETS), REQUEST_BUTTON_SIZE, TRUE);
}
