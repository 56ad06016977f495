/*
 * Compares the system-visible size of a disk with the native capacity the drive reports, and
 * phrases the result for the erase confirmation. AskHiddenArea produces the HiddenArea;
 * HiddenAreaSentence turns it into text.
 */
#include "jobs/HiddenArea.h"

#include <algorithm>

#include "jobs/Messages.h"

namespace kalvorin::jobs {

HiddenArea AskHiddenArea(device::File& disk) {
  HiddenArea area;
  const device::NativeCapacity capacity = disk.NativeMaximum();
  std::uint64_t bytes = 0;
  const bool sized = disk.Size(bytes);
  // Visible sectors are recorded even when the drive gives no native answer; an unsized disk
  // counts 0.
  area.visibleSectors = sized ? bytes / 512 : 0;
  switch (capacity.answer) {
    case device::NativeCapacity::Answer::NotAta:
      area.status = HiddenArea::Status::NotAta;
      return area;
    case device::NativeCapacity::Answer::NoAnswer:
      area.status = HiddenArea::Status::Unverifiable;
      return area;
    case device::NativeCapacity::Answer::Answered:
      break;
  }
  if (!sized) {
    area.status = HiddenArea::Status::Unverifiable;
    return area;
  }
  area.nativeSectors = capacity.nativeSectors;
  area.overlaySectors = capacity.overlaySectors;
  const std::uint64_t native =
      std::max(capacity.nativeSectors, capacity.overlaySectors.value_or(0));
  // A native figure at or below the visible size gives 0 hidden sectors, never a negative count.
  area.hiddenSectors = native > area.visibleSectors ? native - area.visibleSectors : 0;
  area.status = area.hiddenSectors > 0 ? HiddenArea::Status::Hidden : HiddenArea::Status::None;
  return area;
}

std::string HiddenAreaSentence(const HiddenArea& area) {
  switch (area.status) {
    case HiddenArea::Status::Hidden:
      // The first figure is the drive's total, visible plus hidden.
      return HiddenSectorsText(area.visibleSectors + area.hiddenSectors, area.hiddenSectors);
    case HiddenArea::Status::Unverifiable:
      return kHiddenSectorsUnverifiable;
    default:
      return {};
  }
}

}  // namespace kalvorin::jobs
