// An open file, volume or physical disk: one Windows HANDLE.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/Platform.h"
#include "device/win32/WindowsApi.h"

namespace kalvorin::device::win32 {

class Win32File final : public File {
 public:
  // Takes ownership of `handle`. `path` is kept to open the second, unbuffered
  // handle of ReadUncached; `writable` says whether Close() must flush.
  Win32File(HANDLE handle, std::wstring path, bool writable);
  ~Win32File() override;
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool Seek(std::uint64_t byteOffset) override;
  bool Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) override;
  bool Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) override;
  bool Size(std::uint64_t& bytes) override;
  bool DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                       std::uint32_t outSize, std::uint32_t& returned) override;
  bool ReadUncached(std::uint64_t byteOffset, void* buffer, std::uint32_t bytes) override;
  void AdviseSequential(std::uint64_t byteOffset, std::uint64_t bytes) override;
  void AdviseWillNeed(std::uint64_t byteOffset, std::uint64_t bytes) override;
  // Physical disks only; files and volumes answer NotAta.
  NativeCapacity NativeMaximum() override;
  bool Close() override;
  bool MediumGone() override { return gone_; }

 private:
  // Notes a failed call: the medium is gone when the system says the device is.
  void NoteFailure();

  enum class AlignedRead { kDone, kRefused, kFailed };
  AlignedRead ReadAligned(std::uint64_t byteOffset, std::uint8_t* buffer, std::uint32_t bytes,
                          std::uint32_t unit);

  HANDLE handle_;
  HANDLE uncached_ = INVALID_HANDLE_VALUE;  // opened on first ReadUncached
  std::wstring path_;
  bool writable_;
  bool written_ = false;  // a Write was attempted: Close() must flush
  bool gone_ = false;
};

// CreateFileW(OPEN_EXISTING) with the sharing asked, no security
// attributes, flags 0. nullptr when the open fails. Inspect opens
// read-write, as Read|Write.
std::unique_ptr<File> OpenFile(const std::string& path, Access access, Share share);

// The copy's image file (Platform::OpenImageTarget): CREATE_NEW, or the
// existing file opened without following a reparse point, kept only while
// it is the file `replacing` names and a file (not a console, a pipe or a
// device reached through a reserved name), then emptied.
std::unique_ptr<File> OpenImageTarget(const std::string& path,
                                      const std::optional<FileIdentity>& replacing);
// The volume serial number and file index of what `path` names (a reparse
// point itself, not followed); nullopt when it names nothing.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace kalvorin::device::win32
