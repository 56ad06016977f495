// The process's standard descriptors, made safe before anything is opened.
#pragma once

namespace kalvorin::device {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no disk or file the program opens later takes one of those numbers (the
// program's output would be written onto it). Called first in main. False
// when one of them could not be reserved: the program must not go on.
// On Windows a disk is a handle, never one of these descriptors: nothing is
// done there.
bool ReserveStandardDescriptors();

}  // namespace kalvorin::device
