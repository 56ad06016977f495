/*
 * Gives the simulator host files with positional reads and writes, hiding the Windows C runtime
 * and POSIX behind the same small helpers for opening, transferring, sizing, syncing and closing.
 * Paths relative to a machine folder are first checked by Inspect component by component without
 * following links. On POSIX they are then opened again one component at a time with openat and
 * O_NOFOLLOW, so a link put in between the check and the open is refused. Every factory returns a
 * HostFile that owns one descriptor, closed by SyncAndClose or the destructor. ReadAt and WriteAt
 * repeat short transfers until the request is complete or the file ends.
 */
#include "device/sim/HostFile.h"

#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "device/Requester.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kalvorin::device::sim {

namespace {

#ifdef _WIN32
int OpenDescriptor(const std::filesystem::path& path, int flags) {
  // _O_BINARY prevents newline translation of the bytes; the permission argument only matters when
  // the call creates the file.
  return _wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE);
}
constexpr int kReadOnly = _O_RDONLY;
constexpr int kReadWrite = _O_RDWR;
constexpr int kCreateNew = _O_CREAT | _O_EXCL;
constexpr int kTruncate = _O_TRUNC;

// The CRT has no positional transfer: position, then transfer.
long long ReadOnce(int descriptor, void* buffer, unsigned bytes, std::uint64_t offset) {
  // The CRT read and write have no offset argument, so each transfer is preceded by an explicit
  // seek on the same descriptor.
  if (_lseeki64(descriptor, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  return _read(descriptor, buffer, bytes);
}
long long WriteOnce(int descriptor, const void* buffer, unsigned bytes, std::uint64_t offset) {
  if (_lseeki64(descriptor, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
  return _write(descriptor, buffer, bytes);
}
bool SizeOf(int descriptor, std::uint64_t& bytes) {
  // _filelengthi64 reports failure as a negative length.
  const long long size = _filelengthi64(descriptor);
  if (size < 0) return false;
  bytes = static_cast<std::uint64_t>(size);
  return true;
}
bool Sync(int descriptor) { return _commit(descriptor) == 0; }
bool CloseDescriptor(int descriptor) { return _close(descriptor) == 0; }
#else
// `fd`, opened without waiting (O_NONBLOCK), when it is a regular file,
// then made blocking; otherwise closed, and -1.
int KeepIfRegular(int fd) {
  // A failed open's -1 passes straight through, so callers can hand open's result in directly.
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
// Never follows a last link and never waits on a FIFO; only a regular
// file stays open.
int OpenDescriptor(const std::filesystem::path& path, int flags) {
  // O_NONBLOCK lets opening a FIFO return at once instead of waiting for a peer; the 0600 mode is
  // used only when O_CREAT creates the file.
  return KeepIfRegular(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
}
constexpr int kReadOnly = O_RDONLY;
constexpr int kReadWrite = O_RDWR;
constexpr int kCreateNew = O_CREAT | O_EXCL;

long long ReadOnce(int descriptor, void* buffer, unsigned bytes, std::uint64_t offset) {
  // Offsets above INT64_MAX would become negative as off_t, so they are refused.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  ssize_t done;
  do {
    // pread and pwrite leave the file position alone, so no seek is needed; an interrupted call is
    // simply repeated.
    done = ::pread(descriptor, buffer, bytes, static_cast<off_t>(offset));
  } while (done < 0 && errno == EINTR);
  return done;
}
long long WriteOnce(int descriptor, const void* buffer, unsigned bytes, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return -1;
  ssize_t done;
  do {
    done = ::pwrite(descriptor, buffer, bytes, static_cast<off_t>(offset));
  } while (done < 0 && errno == EINTR);
  return done;
}
bool SizeOf(int descriptor, std::uint64_t& bytes) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  bytes = static_cast<std::uint64_t>(status.st_size);
  return true;
}
bool Sync(int descriptor) { return ::fsync(descriptor) == 0; }
bool CloseDescriptor(int descriptor) { return ::close(descriptor) == 0; }
#endif

namespace fs = std::filesystem;

// The components of a path relative to the machine folder; false when it
// is absolute or climbs out.
bool RelativeParts(const std::string& relative, std::vector<fs::path>& parts) {
  // Empty and "." components are dropped and any ".." refuses the whole path, even "a/../b";
  // "disks/./a.img" gives {disks, a.img}, while "" or "." gives no parts and false.
  const fs::path path = PathFromUtf8(relative);
  if (path.has_root_name() || path.has_root_directory()) return false;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    parts.push_back(part);
  }
  return !parts.empty();
}

enum class Beneath { Regular, Missing, Link, NotRegular, Outside };

// What `relative` leads to inside `folder`, looking at every component
// without following it.
Beneath Inspect(const fs::path& folder, const std::string& relative) {
  std::vector<fs::path> parts;
  if (!RelativeParts(relative, parts)) return Beneath::Outside;
  fs::path at = folder;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    at /= parts[i];
    std::error_code error;
    // symlink_status does not follow links, so each component is judged as itself, not as what it
    // points to.
    const fs::file_status status = fs::symlink_status(at, error);
    // Tested before `error`, because a missing component also sets it; a missing directory on the
    // way yields Missing too, not only a missing last file.
    if (status.type() == fs::file_type::not_found) return Beneath::Missing;
    // Other failures, such as denied permission, are reported as NotRegular.
    if (error) return Beneath::NotRegular;
    if (fs::is_symlink(status)) return Beneath::Link;
    const bool last = i + 1 == parts.size();
    if (!last && !fs::is_directory(status)) return Beneath::NotRegular;
    if (last && !fs::is_regular_file(status)) return Beneath::NotRegular;
  }
  return Beneath::Regular;
}

#ifndef _WIN32
// Opens `relative` from `folder` one component at a time, never through a
// link, so that a link swapped in after Inspect is not followed either.
int OpenBeneathDescriptor(const fs::path& folder, const std::string& relative, int flags) {
  std::vector<fs::path> parts;
  if (!RelativeParts(relative, parts)) return -1;
  // O_PATH gives a handle only used as the base for openat; the machine folder itself is opened
  // without O_NOFOLLOW, only components beneath it are refused as links.
  int dir = ::open(folder.c_str(), O_DIRECTORY | O_CLOEXEC | O_PATH);
  // Every component but the last must be a directory that is not a link; each handle is closed
  // once the next is open, and the loop stops when one fails.
  for (std::size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_PATH);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return -1;
  // The last component gets the caller's flags; a link there makes open fail, a FIFO does not
  // block, and KeepIfRegular closes anything that is not a regular file.
  const int fd =
      ::openat(dir, parts.back().c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  ::close(dir);
  return KeepIfRegular(fd);
}
#endif

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
  // Going through u8string makes the bytes read as UTF-8 on every platform rather than in the
  // native narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::unique_ptr<HostFile> HostFile::Open(const std::filesystem::path& path, bool write) {
  std::error_code error;
  // is_regular_file follows links; on POSIX the open itself then refuses a link at the last
  // component and anything not regular.
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  const int descriptor = OpenDescriptor(path, write ? kReadWrite : kReadOnly);
  if (descriptor < 0) return nullptr;
  return std::unique_ptr<HostFile>(new HostFile(descriptor, write));
}

std::unique_ptr<HostFile> HostFile::OpenBeneath(const std::filesystem::path& folder,
                                                const std::string& relative, bool write) {
  // Inspect gives the early refusal; on POSIX the component-wise open repeats the link checks at
  // the moment of opening.
  if (Inspect(folder, relative) != Beneath::Regular) return nullptr;
  const int flags = write ? kReadWrite : kReadOnly;
#ifdef _WIN32
  // On Windows the joined path is opened directly, so only the earlier Inspect stands against
  // links on the way.
  const int descriptor = OpenDescriptor(folder / PathFromUtf8(relative), flags);
#else
  const int descriptor = OpenBeneathDescriptor(folder, relative, flags);
#endif
  if (descriptor < 0) return nullptr;
  return std::unique_ptr<HostFile>(new HostFile(descriptor, write));
}

std::unique_ptr<HostFile> HostFile::CreateNew(const std::filesystem::path& path) {
  // O_EXCL makes creation fail when the name exists, a dangling link included.
  const int descriptor = OpenDescriptor(path, kReadWrite | kCreateNew);
  if (descriptor < 0) return nullptr;
  // When HandOverNewFile refuses, the new file is closed and removed, so no empty file is left
  // under the name.
  if (!HandOverNewFile(descriptor)) {
    CloseDescriptor(descriptor);
    std::error_code error;
    std::filesystem::remove(path, error);
    return nullptr;
  }
  return std::unique_ptr<HostFile>(new HostFile(descriptor, true));
}

std::unique_ptr<HostFile> HostFile::OpenReplacing(const std::filesystem::path& path,
                                                  const FileIdentity& identity) {
#ifdef _WIN32
  // On Windows the identity is compared by name before opening, and truncation happens in the open
  // itself.
  if (IdentityOf(path) != identity) return nullptr;
  const int descriptor = OpenDescriptor(path, kReadWrite | kTruncate);
  if (descriptor < 0) return nullptr;
#else
  // On POSIX the file is opened without truncation; its device and inode and its owner are checked
  // on the open descriptor, and only then is it emptied, so a different file swapped in under the
  // name is left untouched.
  const int descriptor = OpenDescriptor(path, kReadWrite);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || FileIdentity{status.st_dev, status.st_ino} != identity ||
      !MayReplaceFileOwnedBy(status.st_uid) || ::ftruncate(descriptor, 0) != 0) {
    CloseDescriptor(descriptor);
    return nullptr;
  }
#endif
  return std::unique_ptr<HostFile>(new HostFile(descriptor, true));
}

std::optional<FileIdentity> HostFile::IdentityOf(const std::filesystem::path& path) {
#ifdef _WIN32
  // The C runtime has no inode numbers here: the file's resolved name
  // stands for it.
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return FileIdentity{0, std::hash<std::wstring>{}(resolved.wstring())};
#else
  struct stat status {};
  // lstat, so a link is identified as the link itself.
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
#endif
}

std::optional<std::string> HostFile::ImageProblem(const std::filesystem::path& folder,
                                                  const std::string& relative) {
  switch (Inspect(folder, relative)) {
    case Beneath::Regular:
    // A missing file reports no problem, just like a usable one.
    case Beneath::Missing:
      return std::nullopt;
    case Beneath::Link:
      return "passe par un lien symbolique : une image doit être un fichier du dossier de la "
             "machine";
    case Beneath::NotRegular:
      return "n'est pas un fichier ordinaire (dossier, périphérique, tube ou socket)";
    case Beneath::Outside:
      break;
  }
  // Outside reaches here through the break, as does any value the switch does not return for.
  return "doit être un chemin relatif au dossier de la machine";
}

bool HostFile::AppendBeneath(const std::filesystem::path& folder, const std::string& name,
                             const std::string& text) {
  const Beneath found = Inspect(folder, name);
  // A missing file is allowed and created by O_CREAT; a link or anything not regular is refused
  // before opening.
  if (found != Beneath::Regular && found != Beneath::Missing) return false;
#ifdef _WIN32
  const int descriptor =
      OpenDescriptor(folder / PathFromUtf8(name), _O_WRONLY | _O_CREAT | _O_APPEND);
#else
  const int descriptor = OpenBeneathDescriptor(folder, name, O_WRONLY | O_CREAT | O_APPEND);
#endif
  if (descriptor < 0) return false;
  HostFile file(descriptor, true);
  // The current size is read and passed as the offset, because WriteAt always transfers at an
  // explicit position.
  std::uint64_t end = 0;
  std::uint32_t written = 0;
  const bool ok =
      file.Size(end) &&
      file.WriteAt(end, text.data(), static_cast<std::uint32_t>(text.size()), written) &&
      written == text.size();
  // Sync and close run even when the write failed, so the descriptor is never left open; both
  // results must hold for true.
  return file.SyncAndClose() && ok;
}

HostFile::~HostFile() {
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
}

bool HostFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t bytes,
                      std::uint32_t& transferred) {
  transferred = 0;
  if (descriptor_ < 0) return false;
  auto* bytesOut = static_cast<unsigned char*>(buffer);
  while (transferred < bytes) {
    // Keeps offset plus transferred from wrapping: at offset UINT64_MAX - 1, once 2 bytes are in,
    // the next step fails rather than reading at 0.
    if (offset > UINT64_MAX - transferred) return false;
    const long long done =
        ReadOnce(descriptor_, bytesOut + transferred, bytes - transferred, offset + transferred);
    if (done < 0) return false;
    // A short count with true is how the end of the file is reported.
    if (done == 0) break;  // end of file
    transferred += static_cast<std::uint32_t>(done);
  }
  return true;
}

bool HostFile::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t bytes,
                       std::uint32_t& transferred) {
  transferred = 0;
  if (descriptor_ < 0 || !write_) return false;
  const auto* bytesIn = static_cast<const unsigned char*>(buffer);
  while (transferred < bytes) {
    if (offset > UINT64_MAX - transferred) return false;
    const long long done =
        WriteOnce(descriptor_, bytesIn + transferred, bytes - transferred, offset + transferred);
    // A zero-byte write counts as failure, since retrying it could loop forever.
    if (done <= 0) return false;
    transferred += static_cast<std::uint32_t>(done);
  }
  return true;
}

bool HostFile::Size(std::uint64_t& bytes) { return descriptor_ >= 0 && SizeOf(descriptor_, bytes); }

bool HostFile::SyncAndClose() {
  if (descriptor_ < 0) return false;
  // A read-only file is closed without syncing; descriptor_ is cleared so the destructor does not
  // close it a second time.
  const bool synced = !write_ || Sync(descriptor_);
  const bool closed = CloseDescriptor(descriptor_);
  descriptor_ = -1;
  return synced && closed;
}

}  // namespace kalvorin::device::sim
