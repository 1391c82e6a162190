// Reference forms of the unsqueeze decoder, for tests, fuzzing and benchmarks
// only, over the global stored-byte count of runlength_reference.h: a
// byte-at-a-time adapter over the programs' table decoder, and the plain
// tree walk, one bit per step, that defines the bit stream.
#pragma once

#include "archiver/platform/file.h"

// The programs' decoder, one symbol per call: unsqueeze_start and
// unsqueeze_block with room for one byte. -1 at the end.
void unsqueeze_start(File* archive);
int unsqueeze_next(File* archive);

// The tree walk: the same tree checks and stops, one bit per step.
void unsqueeze_walk_start(File* archive);
int unsqueeze_walk_next(File* archive);
