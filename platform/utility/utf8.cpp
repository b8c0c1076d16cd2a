// The platform's one reading of UTF-8; see marsh/ext/utility.h.
#include <marsh/ext/utility.h>

// Takes length and first bits from the lead byte, then six bits per continuation byte; 0 means
// malformed, and the validator advances by each returned length. n must be at least 1, since s[0]
// is read untested.
ULONG MarshUtf8Sequence(const UBYTE *s, ULONG n, ULONG *code)
{
    const UBYTE b = s[0];
    ULONG len, least, cp;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, least = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, least = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, least = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop so that a truncated sequence is never read past n.
    if (n < len)
        return 0;
    for (ULONG i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (s[i] & 0x3F);
    }
    // Overlong forms fail here: C0 80 gives cp 0, below least 0x80.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *code = cp;
    return len;
}

BOOL MarshIsUtf8(const UBYTE *s, ULONG n)
{
    ULONG code;
    // An empty buffer counts as valid.
    for (ULONG i = 0; i < n;) {
        const ULONG len = MarshUtf8Sequence(s + i, n - i, &code);
        if (len == 0)
            return FALSE;
        i += len;
    }
    return TRUE;
}
