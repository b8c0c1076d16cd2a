// The optional phrase file: one phrase per line, "#" lines and empty lines skipped,
// read in two passes into one block of text pointers followed by the texts. Start
// with loadPhraseFile. The file may change between the passes, so the second pass
// trusts nothing that the first one counted: it never writes past the block, and the
// lists count only the phrases that were really stored.
#include "phrases/phrases.h"

#include <cstring>

namespace {

// AllocVec takes a 32-bit size; a block that does not fit one is as good as refused.
constexpr UQUAD largestBlock = 0xFFFFFFFFu;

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

STRPTR readLine(BPTR file, STRPTR buffer, LONG size)
{
    buffer[0] = '\0';
    if (FGets(file, buffer, ULONG(size - 1)) == nullptr)
        return nullptr;
    buffer[std::strcspn(buffer, "\r\n")] = '\0';
    return buffer;
}

BOOL isPhraseLine(CONST_STRPTR line)
{
    return line[0] != '\0' && line[0] != '#';
}

void countPhrases(BPTR file, ULONG *count, UQUAD *total)
{
    char line[PHRASE_LINE_BUFFER];
    *count = 0;
    *total = 0;
    while (readLine(file, line, sizeof line) != nullptr) {
        if (!isPhraseLine(line))
            continue;
        (*count)++;
        *total += std::strlen(line) + 1;
    }
}

ULONG storePhrases(BPTR file, STRPTR *slots, ULONG count, STRPTR texts, UQUAD textBytes)
{
    char line[PHRASE_LINE_BUFFER];
    ULONG stored = 0;
    UQUAD used = 0;
    while (stored < count && readLine(file, line, sizeof line) != nullptr) {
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
    ULONG count;
    UQUAD total;
    countPhrases(file, &count, &total);
    ULONG stored = 0;
    const UQUAD blockSize = UQUAD(count) * sizeof(STRPTR) + total;
    if (count > 0 && blockSize <= largestBlock)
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
