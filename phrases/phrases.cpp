// The built-in phrases and the choice among all phrases. Start with preparePhrases,
// then choosePhrase. The built-in entries stay scrambled in the program until they
// are prepared; they must be unscrambled exactly once, because a second pass over an
// entry that is already text would garble it. The phrase file's part is phrasefile.cpp.
#include "phrases/phrases.h"

#include "phrases/phrasekey.h"

APTR phraseBlock = nullptr;
STRPTR *firstList = nullptr;
STRPTR *secondList = nullptr;
ULONG firstCount = 0;
ULONG secondCount = 0;

namespace {

BOOL builtinPrepared = FALSE;

}  // namespace

void descramblePhrase(STRPTR entry)
{
    UBYTE *bytes = (UBYTE *)entry;
    const ULONG n = bytes[0];
    const UBYTE first = bytes[1];
    // Each stored byte is the XOR of the text up to its place; neighbours give back one
    // character, and each is read before it is overwritten.
    if (n > 1)
        for (ULONG k = 0; k < n; k++)
            bytes[k + 1] = UBYTE(bytes[k + 1] ^ bytes[k + 2]);
    bytes[0] = UBYTE(first ^ PHRASE_KEY);
    bytes[n] = 0;
}

void preparePhrases(CONST_STRPTR name)
{
    // Guarded: a second call would unscramble texts that are already plain.
    if (!builtinPrepared) {
        for (STRPTR entry : builtinPhrases)
            descramblePhrase(entry);
        builtinPrepared = TRUE;
    }
    if (name != nullptr)
        loadPhraseFile(name);
}

CONST_STRPTR choosePhrase(void)
{
    if (phraseBlock == nullptr)
        return builtinPhrases[randomBelow(BUILTIN_PHRASE_COUNT)];
    // The first draw picks a list by its length, so every phrase of either list is
    // about equally likely.
    if (randomBelow(firstCount + secondCount) < firstCount)
        return firstList[randomBelow(firstCount)];
    return secondList[randomBelow(secondCount)];
}

void freePhrases(void)
{
    if (phraseBlock != nullptr) {
        FreeVec(phraseBlock);
        phraseBlock = nullptr;
    }
}
