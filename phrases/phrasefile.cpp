// The optional phrase file: one phrase per line, "#" lines and empty lines skipped,
// read in two passes into one block of text pointers followed by the texts. Start
// with loadPhraseFile. The file may change between the passes, so the second pass
// trusts nothing that the first one counted: it never writes past the block, and the
// lists count only the phrases that were really stored.
//
// The name comes from the user and may stand for anything: only a plain file is read
// (a device such as /dev/zero never ends, a pipe may never get a writer), and of that
// no more than PHRASE_FILE_LIMIT bytes, so loading always ends soon and the program
// reaches its input loop, where Ctrl-C and the headless time limit are heard. The
// lines are read by a reader of this file's own (readLine) rather than FGets, because
// the bound needs the count of bytes taken and a long line must be cut between two
// characters, which takes a look at the next byte before it is taken.
#include "phrases/phrases.h"

#include <cstring>

namespace {

// The length of the UTF-8 character that a byte starts; 1 for a byte that starts none
// (ASCII, or a continuation byte, which text in another encoding may hold).
ULONG characterLength(UBYTE lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The next byte without taking it; FALSE at the end of the file or on a read error.
BOOL peekByte(struct PhraseReader *reader, UBYTE *byte)
{
    if (reader->pos == reader->len) {
        const LONG got = Read(reader->file, reader->bytes, sizeof reader->bytes);
        if (got <= 0)
            return FALSE;
        reader->pos = 0;
        reader->len = ULONG(got);
    }
    *byte = reader->bytes[reader->pos];
    return TRUE;
}

// AllocVec takes a 32-bit size; a block that does not fit one is as good as refused.
constexpr UQUAD LARGEST_BLOCK = 0xFFFFFFFFu;

// The shorter list goes first; a file exactly as long as the built-in table counts as
// the shorter one.
void setLists(STRPTR *fileList, ULONG fileCount)
{
    if (fileCount > BUILTIN_PHRASE_COUNT) {
        firstList = builtinPhrases;
        firstCount = BUILTIN_PHRASE_COUNT;
        secondList = fileList;
        secondCount = fileCount;
    } else {
        firstList = fileList;
        firstCount = fileCount;
        secondList = builtinPhrases;
        secondCount = BUILTIN_PHRASE_COUNT;
    }
}

}  // namespace

void startPhraseReader(struct PhraseReader *reader, BPTR file)
{
    reader->file = file;
    reader->used = 0;
    reader->pos = reader->len = 0;
}

STRPTR readLine(struct PhraseReader *reader, STRPTR buffer, LONG size)
{
    buffer[0] = '\0';
    if (reader->used >= PHRASE_FILE_LIMIT)
        return nullptr;
    const ULONG room = ULONG(size - 2);
    ULONG stored = 0;
    UBYTE byte;
    while (stored < room && peekByte(reader, &byte)) {
        if (characterLength(byte) > room - stored)
            break;
        reader->pos++;
        buffer[stored++] = char(byte);
        if (byte == '\n')
            break;
    }
    reader->used += stored;
    if (stored == 0)
        return nullptr;
    buffer[stored] = '\0';
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    return buffer;
}

BOOL isPhraseLine(CONST_STRPTR line) { return line[0] != '\0' && line[0] != '#'; }

void countPhrases(BPTR file, ULONG *count, UQUAD *total)
{
    struct PhraseReader reader;
    startPhraseReader(&reader, file);
    char line[PHRASE_LINE_BUFFER];
    *count = 0;
    *total = 0;
    while (readLine(&reader, line, sizeof line) != nullptr) {
        if (!isPhraseLine(line))
            continue;
        (*count)++;
        *total += std::strlen(line) + 1;
    }
}

ULONG storePhrases(BPTR file, STRPTR *slots, ULONG count, STRPTR texts, UQUAD textBytes)
{
    struct PhraseReader reader;
    startPhraseReader(&reader, file);
    char line[PHRASE_LINE_BUFFER];
    ULONG stored = 0;
    UQUAD used = 0;
    while (stored < count && readLine(&reader, line, sizeof line) != nullptr) {
        if (!isPhraseLine(line))
            continue;
        const ULONG length = ULONG(std::strlen(line)) + 1;
        if (length > textBytes - used)
            break;
        slots[stored++] = texts + used;
        CopyMem(line, texts + used, length);
        used += length;
    }
    return stored;
}

void loadPhraseFile(CONST_STRPTR name)
{
    freePhrases();
    BPTR file = Open(name, MODE_OLDFILE);
    if (file == 0)
        return;
    // Only a plain file can seek: a device or a pipe fails here and counts as a file
    // that cannot be opened.
    if (Seek(file, 0, OFFSET_END) < 0 || Seek(file, 0, OFFSET_BEGINNING) < 0) {
        Close(file);
        return;
    }
    ULONG count;
    UQUAD total;
    countPhrases(file, &count, &total);
    ULONG stored = 0;
    const UQUAD blockSize = UQUAD(count) * sizeof(STRPTR) + total;
    if (count > 0 && blockSize <= LARGEST_BLOCK)
        phraseBlock = AllocVec(ULONG(blockSize), MEMF_PUBLIC | MEMF_CLEAR);
    if (phraseBlock != nullptr) {
        STRPTR *slots = (STRPTR *)phraseBlock;
        STRPTR texts = (STRPTR)(slots + count);
        if (Seek(file, 0, OFFSET_BEGINNING) >= 0)
            stored = storePhrases(file, slots, count, texts, total);
    }
    // Mended: only the slots that were filled count, so a file that shrank between
    // the passes can never make choosePhrase hand out an empty slot.
    setLists((STRPTR *)phraseBlock, stored);
    Close(file);
}
