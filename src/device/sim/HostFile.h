// A file of the host's file system with positional transfers, used for the
// disk images and for the plain files the simulated machine opens. The only
// place of sim/ that calls the operating system's file API.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "device/Platform.h"

namespace kalvorin::device::sim {

// UTF-8 text to a path, on every platform.
std::filesystem::path PathFromUtf8(const std::string& text);

class HostFile {
 public:
  // An existing regular file; nullptr when it cannot be opened or is
  // anything else (a folder, a FIFO, a device: never waited on).
  static std::unique_ptr<HostFile> Open(const std::filesystem::path& path, bool write);
  // The regular file `relative` inside `folder`, reached without following
  // any link and without leaving the folder; nullptr otherwise.
  static std::unique_ptr<HostFile> OpenBeneath(const std::filesystem::path& folder,
                                               const std::string& relative, bool write);
  // A new file, created exclusively, readable by its owner only; nullptr
  // when the name is taken (a link included) or the creation fails.
  static std::unique_ptr<HostFile> CreateNew(const std::filesystem::path& path);
  // The existing regular file `path`, opened for writing and emptied only
  // while it is the file `identity` names; the name's last component is
  // not followed when it is a link.
  static std::unique_ptr<HostFile> OpenReplacing(const std::filesystem::path& path,
                                                 const FileIdentity& identity);
  // What `path` names now, a last link not followed; nullopt when nothing.
  static std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
  // Why `relative` inside `folder` cannot be a disk image (a link on the
  // way, something other than a regular file), in French; nullopt when it
  // can, or does not exist.
  static std::optional<std::string> ImageProblem(const std::filesystem::path& folder,
                                                 const std::string& relative);
  // Appends `text` to the regular file `name` of `folder` (created when
  // missing, never through a link); false when it cannot.
  static bool AppendBeneath(const std::filesystem::path& folder, const std::string& name,
                            const std::string& text);
  ~HostFile();
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Bytes read at `offset`: fewer than asked only at the end of the file;
  // false on an I/O error.
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t bytes, std::uint32_t& transferred);
  bool WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t bytes,
               std::uint32_t& transferred);
  bool Size(std::uint64_t& bytes);
  // Flushes to the medium and closes; false when either failed.
  bool SyncAndClose();
  bool writable() const { return write_; }

 private:
  HostFile(int descriptor, bool write) : descriptor_(descriptor), write_(write) {}
  int descriptor_;
  bool write_;
};

}  // namespace kalvorin::device::sim
