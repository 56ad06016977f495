/*
 * Wraps one Windows handle as the platform File: positioned reads and writes, device controls,
 * unbuffered reads and native capacity queries. Failed seeks, reads, writes and second-handle
 * opens go through NoteFailure, which records whether the device has vanished for MediumGone to
 * report. ReadUncached opens a second handle without system caching on first use and reads through
 * a page-aligned bounce buffer, trying 512-byte and then 4096-byte alignment. Close() releases
 * both handles and flushes only a writable handle that saw a write; the destructor closes whatever
 * Close() left open. The free functions open files, image targets and identity-only handles.
 */
#include "device/win32/Win32File.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "device/DevicePath.h"
#include "device/win32/WideText.h"
#include "device/win32/Win32Services.h"

namespace kalvorin::device::win32 {
namespace {

// The errors of a device that is no longer there (winerror.h values).
constexpr DWORD kErrorDevNotExist = 55;
// These three codes are the only ones that mark the medium gone; once set, gone_ is never cleared.
constexpr DWORD kErrorNoSuchDevice = 433;
constexpr DWORD kErrorDeviceNotConnected = 1167;

// Largest offset a signed LARGE_INTEGER file pointer can hold; larger unsigned offsets are refused
// instead of turning negative.
constexpr std::uint64_t kMaxPosition = std::numeric_limits<LONGLONG>::max();
// Unbuffered reads go through a bounce buffer of at most this size.
constexpr std::uint32_t kUncachedChunk = 1u << 20;

// Size 0 with MEM_RELEASE frees the whole region VirtualAlloc returned.
struct VirtualFreer {
  void operator()(std::uint8_t* p) const { VirtualFree(p, 0, MEM_RELEASE); }
};
using PageBuffer = std::unique_ptr<std::uint8_t, VirtualFreer>;

// Absolute seek from the start; offsets above kMaxPosition fail without calling the system.
bool SeekHandle(HANDLE handle, std::uint64_t byteOffset) {
  if (byteOffset > kMaxPosition) return false;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(byteOffset);
  return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

Win32File::Win32File(HANDLE handle, std::wstring path, bool writable)
    : handle_(handle), path_(std::move(path)), writable_(writable) {}

// Close() resets both handles to INVALID_HANDLE_VALUE, so nothing is closed twice here.
Win32File::~Win32File() {
  if (uncached_ != INVALID_HANDLE_VALUE) CloseHandle(uncached_);
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// Must run right after the failing call, before another call can overwrite the thread's last
// error.
void Win32File::NoteFailure() {
  const DWORD error = GetLastError();
  if (error == kErrorDevNotExist || error == kErrorNoSuchDevice ||
      error == kErrorDeviceNotConnected) {
    gone_ = true;
  }
}

bool Win32File::Seek(std::uint64_t byteOffset) {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  if (SeekHandle(handle_, byteOffset)) return true;
  NoteFailure();
  return false;
}

// transferred takes the system's count whether or not the call succeeded.
bool Win32File::Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok = ReadFile(handle_, buffer, bytes, &done, nullptr);
  if (!ok) NoteFailure();
  transferred = done;
  return ok != FALSE;
}

bool Win32File::Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) {
  transferred = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  // Set before the call, so even a failed write makes Close() flush.
  written_ = true;
  DWORD done = 0;
  const BOOL ok = WriteFile(handle_, buffer, bytes, &done, nullptr);
  if (!ok) NoteFailure();
  transferred = done;
  return ok != FALSE;
}

// A size failure is not passed to NoteFailure and never marks the medium gone; a negative size
// counts as failure.
bool Win32File::Size(std::uint64_t& bytes) {
  bytes = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return false;
  bytes = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

// Control failures are not passed to NoteFailure; returned is clamped to outSize.
bool Win32File::DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                                std::uint32_t outSize, std::uint32_t& returned) {
  returned = 0;
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const BOOL ok =
      ::DeviceIoControl(handle_, code, const_cast<void*>(in), inSize, out, outSize, &done, nullptr);
  returned = std::min<DWORD>(done, outSize);
  return ok != FALSE;
}

bool Win32File::ReadUncached(std::uint64_t byteOffset, void* buffer, std::uint32_t bytes) {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  // Rejects ranges whose end would pass kMaxPosition, which also keeps byteOffset + bytes from
  // overflowing in ReadAligned.
  if (byteOffset > kMaxPosition || bytes > kMaxPosition - byteOffset) return false;
  if (bytes == 0) return true;
  // Opened once and reused until Close(); read-only with read and write sharing, so it can sit
  // beside handle_.
  if (uncached_ == INVALID_HANDLE_VALUE) {
    uncached_ = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (uncached_ == INVALID_HANDLE_VALUE) {
      NoteFailure();
      return false;
    }
  }
  // Unbuffered transfers must cover whole sectors of the medium: try 512-byte
  // sectors first, then 4096 for disks that refuse them.
  auto* target = static_cast<std::uint8_t*>(buffer);
  // kRefused moves on to the next unit; kDone or kFailed ends the read at once. If both units are
  // refused the read fails.
  for (std::uint32_t unit : {512u, 4096u}) {
    const AlignedRead result = ReadAligned(byteOffset, target, bytes, unit);
    if (result != AlignedRead::kRefused) return result == AlignedRead::kDone;
  }
  return false;
}

// Reads [byteOffset, byteOffset + bytes) through whole `unit`-aligned
// transfers. kRefused when the system rejected the alignment itself.
Win32File::AlignedRead Win32File::ReadAligned(std::uint64_t byteOffset, std::uint8_t* buffer,
                                              std::uint32_t bytes, std::uint32_t unit) {
  // Example with unit 512, byteOffset 1000, bytes 100: end 1100, first 512, span 588, and capacity
  // rounds up to 1024, two sectors.
  const std::uint64_t end = byteOffset + bytes;  // checked by the caller
  const std::uint64_t first = byteOffset - byteOffset % unit;
  const std::uint64_t span = end - first;
  const std::uint32_t capacity = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kUncachedChunk, (span + unit - 1) / unit * unit));
  // VirtualAlloc returns page-aligned memory, which meets the buffer alignment unbuffered reads
  // need for both units.
  PageBuffer bounce(static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)));
  if (!bounce) return AlignedRead::kFailed;

  // Each pass reads whole units, at most capacity bytes, and copies only the part inside the
  // wanted range. In the example: position 512, chunk 1024, wantedEnd 1100, copyFrom 1000, so 100
  // bytes come from bounce offset 488.
  for (std::uint64_t position = first; position < end;) {
    const std::uint32_t chunk = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(capacity, (end - position + unit - 1) / unit * unit));
    DWORD done = 0;
    if (!SeekHandle(uncached_, position)) return AlignedRead::kFailed;
    if (!ReadFile(uncached_, bounce.get(), chunk, &done, nullptr)) {
      // ERROR_INVALID_PARAMETER is taken as the alignment being refused, so the caller retries
      // with the larger unit.
      if (GetLastError() == ERROR_INVALID_PARAMETER) return AlignedRead::kRefused;
      NoteFailure();
      return AlignedRead::kFailed;
    }
    const std::uint64_t wantedEnd = std::min<std::uint64_t>(end, position + chunk);
    // A short read past end is fine, but one ending before wantedEnd means the medium stopped
    // inside the requested range.
    if (position + done < wantedEnd) return AlignedRead::kFailed;  // short: past the end
    const std::uint64_t copyFrom = std::max(position, byteOffset);
    std::memcpy(buffer + (copyFrom - byteOffset), bounce.get() + (copyFrom - position),
                static_cast<std::size_t>(wantedEnd - copyFrom));
    position += chunk;
  }
  return AlignedRead::kDone;
}

// Windows takes its sequential hint only at open time (FILE_FLAG_SEQUENTIAL_SCAN):
// nothing to do on an open handle.
void Win32File::AdviseSequential(std::uint64_t, std::uint64_t) {}
void Win32File::AdviseWillNeed(std::uint64_t, std::uint64_t) {}

// Only paths parsed as a physical drive reach the ATA query; files and volumes get a
// default-constructed NativeCapacity.
NativeCapacity Win32File::NativeMaximum() {
  if (handle_ == INVALID_HANDLE_VALUE) return {};
  const DevicePath device = ParseDevicePath(Narrow(path_));
  if (device.kind != DevicePath::Kind::PhysicalDrive) return {};
  return NativeCapacityOf(handle_);
}

// A second Close() returns false; the unbuffered handle is closed first.
bool Win32File::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  if (uncached_ != INVALID_HANDLE_VALUE) {
    CloseHandle(uncached_);
    uncached_ = INVALID_HANDLE_VALUE;
  }
  // Only what this handle wrote needs flushing; a handle without write access
  // could not be flushed at all.
  const bool flushed = !writable_ || !written_ || FlushFileBuffers(handle_) != FALSE;
  const bool closed = CloseHandle(handle_) != FALSE;
  handle_ = INVALID_HANDLE_VALUE;
  // Flushing and closing both run before the result is combined, so a failed flush still releases
  // the handle.
  return flushed && closed;
}

// An empty result from Widen fails without calling CreateFileW.
std::unique_ptr<File> OpenFile(const std::string& path, Access access, Share share) {
  std::wstring wide = Widen(path);
  if (wide.empty()) return nullptr;
  // Any access other than Read opens read-write; only Share::ReadWrite lets others write
  // meanwhile.
  const bool writable = access != Access::Read;
  const DWORD desired = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD sharing =
      share == Share::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE handle = CreateFileW(wide.c_str(), desired, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32File>(handle, std::move(wide), writable);
}

namespace {

// The identity pairs the volume serial number with the 64-bit file index joined from its high and
// low halves.
std::optional<FileIdentity> HandleIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return std::nullopt;
  // Access 0 with full sharing only reads metadata; BACKUP_SEMANTICS lets directories open and
  // OPEN_REPARSE_POINT identifies a link itself, not its target.
  HANDLE handle = CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto identity = HandleIdentity(handle);
  CloseHandle(handle);
  return identity;
}

std::unique_ptr<File> OpenImageTarget(const std::string& path,
                                      const std::optional<FileIdentity>& replacing) {
  std::wstring wide = Widen(path);
  if (wide.empty()) return nullptr;
  // Without `replacing` the file must not exist yet; with it the file must exist, and a reparse
  // point is opened rather than followed.
  const DWORD creation = replacing ? OPEN_EXISTING : CREATE_NEW;
  const DWORD flags = replacing ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              creation, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // Kept only when the handle is a disk file and, when replacing, it still has the identity in
  // `replacing`; it is then emptied by seeking to 0 and setting the end there. Any failing step
  // closes the handle and returns nullptr.
  const bool kept =
      GetFileType(handle) == FILE_TYPE_DISK &&
      (!replacing ||
       (HandleIdentity(handle) == replacing &&
        SetFilePointerEx(handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(handle)));
  if (!kept) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<Win32File>(handle, std::move(wide), true);
}

}  // namespace kalvorin::device::win32
