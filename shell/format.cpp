// The bounded formatter (format.h): RawDoFmt into a sink that counts what it is handed
// and stores no more than the buffer holds, its NUL included.
#include "shell/format.h"

void putFormatChar(UBYTE ch, APTR sinkPtr)
{
    struct FormatSink *sink = (struct FormatSink *)sinkPtr;
    if (sink->full)
        return;
    sink->count++;
    if (sink->count < sink->size) {
        *sink->pos++ = char(ch);
    } else {
        *sink->pos = '\0';
        sink->full = 1;
    }
}

LONG formatBoundedArgs(STRPTR buffer, LONG size, CONST_STRPTR format, const IPTR *args, ULONG argCount)
{
    // A buffer without room for its NUL can take nothing.
    if (size < 1)
        return 0;
    struct FormatSink sink = {buffer, size, 0, 0};
    RawDoFmt(format, args, argCount, putFormatChar, &sink);
    return sink.count - 1;
}
