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

void seedRandom(void);            // from the current time of day
ULONG nextRandom(void);           // 0 .. 2147483646
ULONG randomBelow(ULONG n);       // 0 .. n - 1; n must be at least 1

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
// Readings are cut into pieces of this many characters at most (a 512-byte buffer).
constexpr LONG PHRASE_LINE_BUFFER = 512;

void descramblePhrase(STRPTR entry);
void loadPhraseFile(CONST_STRPTR name);
// One piece of a line into buffer, cut at its first NUL, CR or LF; NULL at the end of
// the file or on a read error.
STRPTR readLine(BPTR file, STRPTR buffer, LONG size);
// TRUE for a piece that is a phrase: not empty and not starting with "#".
BOOL isPhraseLine(CONST_STRPTR line);
// The first pass: the number of phrases from the current position on and the bytes
// their texts take with their NULs.
void countPhrases(BPTR file, ULONG *count, UQUAD *total);
// The second pass: stores at most count phrases into slots and their texts into the
// textBytes bytes at texts, never past them; returns the number stored.
ULONG storePhrases(BPTR file, STRPTR *slots, ULONG count, STRPTR texts, UQUAD textBytes);
