/*
 * Windows build: reserving the standard descriptors needs no work and always succeeds.
 */
#include "device/StandardStreams.h"

namespace kalvorin::device {

bool ReserveStandardDescriptors() { return true; }

}  // namespace kalvorin::device
