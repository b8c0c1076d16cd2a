// The one byte with which every built-in phrase entry is scrambled. Shared by the
// build-time scrambler and the program's unscrambler, and by nothing else.
#pragma once

constexpr unsigned char PHRASE_KEY = 0xA7;
