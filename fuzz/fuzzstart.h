// Shared by every fuzz target, called first in its LLVMFuzzerInitialize: the platform
// starts some threads at a first use (the main task's, which forwards the break
// signals), and what such a thread runs while an input runs is counted as that input's
// coverage, at random. Started before the first input, it is counted for none, so two
// runs with the same seed and number of inputs take the same path.
#pragma once

#include <marsh/exec.h>

inline void fuzzStartPlatform() { (void)FindTask(nullptr); }
