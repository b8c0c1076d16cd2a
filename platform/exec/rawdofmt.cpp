// RawDoFmt: the system's text formatter. A format is copied character by character to
// the caller's callback; each conversion (%s %d %u %x %X %c, optionally with 'l', a
// width, the flags '-' and '0' and, for strings, a precision) takes the next
// pointer-sized word of the argument array. Start reading at RawDoFmt, then
// formatConversion.
//
// The classic call has no argument count: a format asking for more arguments than the
// caller pushed reads whatever lies beyond them. Formats here can come from outside the
// program (a translated catalog), so the count is part of the call and a conversion
// with no argument left produces nothing; no word past argCount is ever read.
#include <marsh/exec.h>
#include <marsh/ext/exec.h>

#include <cstring>

namespace {

// Widths and precisions are clipped here: no sensible field is wider, and a hostile
// format must not overflow the parse.
constexpr ULONG MAX_FIELD = 0xffff;

struct Sink {
    PutChProc put;
    APTR data;
    void operator()(char c) const { put(UBYTE(c), data); }
    void repeat(char c, ULONG n) const
    {
        while (n--)
            put(UBYTE(c), data);
    }
};

struct FieldSpec {
    bool leftAlign = false;
    bool zeroPad = false;
    ULONG width = 0;
    bool hasPrecision = false;
    ULONG precision = 0;
};

ULONG readNumber(const char *&p)
{
    ULONG n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + ULONG(*p++ - '0');
        if (n > MAX_FIELD)
            n = MAX_FIELD;
    }
    return n;
}

void emitPadded(const Sink &out, const FieldSpec &field, const char *text, ULONG length)
{
    ULONG pad = field.width > length ? field.width - length : 0;
    if (!field.leftAlign)
        out.repeat(' ', pad);
    for (ULONG i = 0; i < length; i++)
        out(text[i]);
    if (field.leftAlign)
        out.repeat(' ', pad);
}

// Zero padding goes between the sign and the digits, as in "-0042".
void emitNumber(const Sink &out, const FieldSpec &field, bool negative, const char *digits, ULONG length)
{
    ULONG total = length + (negative ? 1 : 0);
    ULONG pad = field.width > total ? field.width - total : 0;
    if (field.zeroPad && !field.leftAlign) {
        if (negative)
            out('-');
        out.repeat('0', pad);
    } else {
        if (!field.leftAlign)
            out.repeat(' ', pad);
        if (negative)
            out('-');
    }
    for (ULONG i = 0; i < length; i++)
        out(digits[i]);
    if (field.leftAlign)
        out.repeat(' ', pad);
}

ULONG toDigits(ULONG value, ULONG base, bool upper, char *buffer /* 11 bytes */, const char *&first)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char *end = buffer + 11, *p = end;
    do {
        *--p = set[value % base];
        value /= base;
    } while (value);
    first = p;
    return ULONG(end - p);
}

void formatConversion(const Sink &out, const FieldSpec &field, char conversion, IPTR argument)
{
    char buffer[11];
    const char *digits = nullptr;
    switch (conversion) {
    case 's': {
        const char *text = reinterpret_cast<const char *>(argument);
        if (!text)
            text = "";
        ULONG length = ULONG(field.hasPrecision ? strnlen(text, field.precision) : strnlen(text, 0xffffffffu));
        emitPadded(out, FieldSpec{field.leftAlign, false, field.width, false, 0}, text, length);
        return;
    }
    case 'c': {
        char c = char(UBYTE(argument));
        emitPadded(out, FieldSpec{field.leftAlign, false, field.width, false, 0}, &c, 1);
        return;
    }
    case 'd': {
        // The low 32 bits, signed, whatever width the word has.
        LONG value = LONG(ULONG(argument));
        ULONG magnitude = value < 0 ? 0u - ULONG(value) : ULONG(value);
        ULONG length = toDigits(magnitude, 10, false, buffer, digits);
        emitNumber(out, field, value < 0, digits, length);
        return;
    }
    case 'u':
    case 'x':
    case 'X': {
        ULONG length = toDigits(ULONG(argument), conversion == 'u' ? 10 : 16, conversion == 'X', buffer, digits);
        emitNumber(out, field, false, digits, length);
        return;
    }
    }
}

bool takesArgument(char c) { return c == 's' || c == 'c' || c == 'd' || c == 'u' || c == 'x' || c == 'X'; }

}  // namespace

void RawDoFmt(CONST_STRPTR formatString, const IPTR *dataStream, ULONG argCount, PutChProc putChProc, APTR putChData)
{
    if (!putChProc)
        return;
    const Sink out{putChProc, putChData};
    ULONG used = 0;
    const char *p = formatString ? formatString : "";
    while (*p) {
        if (*p != '%') {
            out(*p++);
            continue;
        }
        const char *start = p++;
        FieldSpec field;
        for (;; p++) {
            if (*p == '-')
                field.leftAlign = true;
            else if (*p == '0')
                field.zeroPad = true;
            else
                break;
        }
        field.width = readNumber(p);
        if (*p == '.') {
            p++;
            field.hasPrecision = true;
            field.precision = readNumber(p);
        }
        if (*p == 'l')
            p++;
        char conversion = *p;
        if (conversion == '%') {
            out('%');
            p++;
        } else if (takesArgument(conversion)) {
            p++;
            if (used < argCount && dataStream)
                formatConversion(out, field, conversion, dataStream[used++]);
        } else {
            // Not a conversion: it is shown as written, so a typo in a format is visible.
            if (conversion)
                p++;
            while (start < p)
                out(*start++);
        }
    }
    out('\0');
}

std::string MarshFormatText(CONST_STRPTR format, const IPTR *args, ULONG argCount)
{
    std::string text;
    if (format)
        RawDoFmt(
            format, args, args ? argCount : 0,
            [](UBYTE ch, APTR data) {
                if (ch)
                    static_cast<std::string *>(data)->push_back(char(ch));
            },
            &text);
    return text;
}
