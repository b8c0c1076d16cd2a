// The error requester of the start-up: how a start-up failure reaches the user, by
// whatever is open when it happens (showerror.cpp). Its texts are prepared by the
// string module (strings.h); this module only chooses where they are shown.
#pragma once

#include <marsh/types.h>

// Shows the requester for a start-up error code and returns once it is closed.
void showError(LONG code);
