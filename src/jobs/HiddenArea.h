// The sectors a disk hides from the system, asked before an erase: told,
// never removed (changing a hidden area can leave a drive unusable until it
// is powered off).
#pragma once

#include <string>

#include "device/Platform.h"
#include "jobs/Jobs.h"

namespace kalvorin::jobs {

// Compares the size the system sees of the open `disk` with the native
// capacity the drive answers.
HiddenArea AskHiddenArea(device::File& disk);

// What the erase's confirmation adds for `area`: the hidden sectors, or that
// they cannot be verified; empty when there is nothing to tell.
std::string HiddenAreaSentence(const HiddenArea& area);

}  // namespace kalvorin::jobs
