// The speech bubbles' phrases: the one process-wide random generator, the 106
// built-in phrases (scrambled in the program until preparePhrases has run), the
// optional phrase file and the choice of one phrase among them all. Start with
// preparePhrases and choosePhrase in phrases.cpp; the generator is in random.cpp.
// Main task only; nothing here is locked, and nothing here ever reports a failure:
// a phrase file that cannot be used simply leaves the built-in phrases.
#pragma once

#include <marsh/dos.h>

// ---- The random generator ----------------------------------------------------------
extern ULONG randomSeed;  // 0 until seedRandom runs

void seedRandom(void);       // from the current time of day
ULONG nextRandom(void);      // 0 .. 2147483646
ULONG randomBelow(ULONG n);  // 0 .. n - 1; n must be at least 1

// ---- The phrases -------------------------------------------------------------------
constexpr ULONG BUILTIN_PHRASE_COUNT = 106;

// Each entry of a text of n characters is n + 2 bytes: n, the first character under
// PHRASE_KEY, a running XOR of the text, a spare byte. descramblePhrase turns it in
// place into the NUL-terminated text.
extern STRPTR builtinPhrases[BUILTIN_PHRASE_COUNT];

// The phrase file's block: count text pointers, then the texts with their NULs.
// NULL when no file is loaded.
extern APTR phraseBlock;
// choosePhrase picks one of these lists in proportion to its length, once a file is
// loaded; the shorter list comes first.
extern STRPTR *firstList;
extern STRPTR *secondList;
extern ULONG firstCount;
extern ULONG secondCount;

// Unscrambles the built-in phrases (once per run, whatever the number of calls), then
// loads the phrase file when name is not NULL.
void preparePhrases(CONST_STRPTR name);
// A phrase to show; read-only, valid until freePhrases.
CONST_STRPTR choosePhrase(void);
void freePhrases(void);

// ---- The stages, callable on their own ---------------------------------------------
// Readings are cut into pieces of this many bytes at most (a 512-byte buffer).
constexpr LONG PHRASE_LINE_BUFFER = 512;
// The bytes of a phrase file that are read: a piece (see readLine) that starts before
// the bound is read whole, one that would start at or past it is not, so a line that
// crosses the bound ends with the piece it has there. A hand-written file of phrases is a few kilobytes; a
// megabyte holds some twenty thousand phrases of fifty characters, which both passes
// read on the main task in milliseconds, before the first bubble is due.
constexpr UQUAD PHRASE_FILE_LIMIT = UQUAD(1024) * 1024;

// Reads a phrase file in pieces, from where the file stands when it is set up.
struct PhraseReader {
    BPTR file;
    UQUAD used;      // bytes handed out in pieces
    ULONG pos, len;  // the unread part of bytes
    UBYTE bytes[4096];
};

void descramblePhrase(STRPTR entry);
void loadPhraseFile(CONST_STRPTR name);
void startPhraseReader(struct PhraseReader *reader, BPTR file);
// One piece of a line into buffer: at most size - 2 bytes, ending after a line feed,
// and never inside a UTF-8 character (one that does not fit whole starts the next
// piece). The text is cut at its first NUL, CR or LF. NULL at the end of the file, on
// a read error, and once PHRASE_FILE_LIMIT bytes have been handed out.
STRPTR readLine(struct PhraseReader *reader, STRPTR buffer, LONG size);
// TRUE for a piece that is a phrase: not empty and not starting with "#".
BOOL isPhraseLine(CONST_STRPTR line);
// The first pass: the number of phrases from the current position on and the bytes
// their texts take with their NULs.
void countPhrases(BPTR file, ULONG *count, UQUAD *total);
// The second pass: stores at most count phrases into slots and their texts into the
// textBytes bytes at texts, never past them; returns the number stored.
ULONG storePhrases(BPTR file, STRPTR *slots, ULONG count, STRPTR texts, UQUAD textBytes);
