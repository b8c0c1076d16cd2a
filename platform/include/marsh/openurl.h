// openurl.library: opens a web address in the user's browser.
//
// The address goes to the desktop's opener as one argument, never through a shell, so
// no character of it can become a command. A name of this system that stands for an
// existing file ("PROGDIR:README.md") is opened as the file:// address of that file.
// On the headless display nothing is started: the address is recorded ("url
// address=..."), as a user would have seen a browser open it.
#pragma once

#include <marsh/types.h>
#include <marsh/utility.h>

#define OPENURL_NAME "openurl.library"
constexpr ULONG OPENURL_VERSION = 7;

// TRUE when the opener was started (or, headless, the address recorded). No tags are
// known yet; tags may be NULL. An empty address, or one that starts with "-" (which
// the opener would read as an option), is refused.
ULONG URL_OpenA(CONST_STRPTR url, const struct TagItem *tags);
