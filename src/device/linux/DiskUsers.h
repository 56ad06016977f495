// What holds a whole disk, so that a refused job can say why: the mounted
// file systems of its partitions and of devices stacked on it, the arrays,
// mapped and loop devices built on it, its swap areas, the programs that
// hold it open for writing, or another program holding it exclusively or
// locked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Platform.h"
#include "device/linux/Mounts.h"
#include "device/linux/StorageStack.h"
#include "device/linux/SysfsDisks.h"

namespace kalvorin::device::linuxbackend {

// The block devices named in /proc/swaps (first field, escapes decoded);
// the header and malformed lines are skipped.
std::vector<std::string> ParseSwaps(std::string_view text);

// An entry of /proc/<pid>/fdinfo/<fd>: whether its "flags:" line (octal)
// says the descriptor was opened for writing. False when it has none.
bool FdInfoOpenForWriting(std::string_view fdinfo);

// How a disk is looked at: after a refused open (`heldByJob` false), the
// locks of other programs are probed too; once the job holds the disk
// (`heldByJob` true) they would only find the job's own.
struct UseQuery {
  Access access = Access::ReadWrite;
  bool heldByJob = false;
};

// Why `disk` cannot be used by a job (Read: only another program writing
// it; ReadWrite: anything that stores on it). nullopt when nothing does.
std::optional<DiskUse> FindDiskUsers(const SystemPaths& paths, const WholeDisk& disk,
                                     const std::vector<MountEntry>& mounts, UseQuery query);

}  // namespace kalvorin::device::linuxbackend
