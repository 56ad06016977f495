// Decorators' bases: a Platform and a File that hand every call to another
// one. A decorator (the tests' recording platform, a benchmark's platform
// without rescans) overrides only what it changes, and a call added to the
// interface reaches the decorated platform without anyone remembering it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/Platform.h"

namespace kalvorin::device {

// Owns the wrapped File and passes every call to it unchanged, with the same arguments and result.
class ForwardingFile : public File {
 public:
  // Takes ownership of `inner`; no method checks it for null, so it must hold a file.
  explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

  bool Seek(std::uint64_t byteOffset) override { return inner_->Seek(byteOffset); }
  // `transferred` is set by the inner file alone; whether a short count is a failure is still the
  // caller's choice.
  bool Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) override {
    return inner_->Read(buffer, bytes, transferred);
  }
  bool Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) override {
    return inner_->Write(buffer, bytes, transferred);
  }
  bool Size(std::uint64_t& bytes) override { return inner_->Size(bytes); }
  bool DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                       std::uint32_t outSize, std::uint32_t& returned) override {
    return inner_->DeviceIoControl(code, in, inSize, out, outSize, returned);
  }
  bool ReadUncached(std::uint64_t byteOffset, void* buffer, std::uint32_t bytes) override {
    return inner_->ReadUncached(byteOffset, buffer, bytes);
  }
  void AdviseSequential(std::uint64_t byteOffset, std::uint64_t bytes) override {
    inner_->AdviseSequential(byteOffset, bytes);
  }
  void AdviseWillNeed(std::uint64_t byteOffset, std::uint64_t bytes) override {
    inner_->AdviseWillNeed(byteOffset, bytes);
  }
  NativeCapacity NativeMaximum() override { return inner_->NativeMaximum(); }
  // The close and flush happen in the inner file, which afterwards answers only failures; the
  // wrapper keeps forwarding to it. Destroying the wrapper destroys the inner file, which closes
  // it without reporting.
  bool Close() override { return inner_->Close(); }
  // These three have default bodies in File (nullopt, false, false). Overriding them here makes a
  // decorator report the inner file's answers instead of those defaults.
  std::optional<std::uint64_t> MediumSequence() override { return inner_->MediumSequence(); }
  bool MediumGone() override { return inner_->MediumGone(); }
  bool RereadPartitions() override { return inner_->RereadPartitions(); }

 protected:
  // Lets a subclass that overrides a call still reach the wrapped file, before or after its own
  // work.
  File& inner() { return *inner_; }

 private:
  std::unique_ptr<File> inner_;
};

// Passes every Platform call to a platform it does not own. A subclass overrides only the calls it
// changes, and every other call reaches the inner platform unchanged.
class ForwardingPlatform : public Platform {
 public:
  // Only a reference is kept, so the inner platform must outlive this object.
  explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

  // The File returned is the inner platform's own object, not a ForwardingFile. A decorator that
  // wants to see file calls must wrap the result itself in its override.
  std::unique_ptr<File> Open(const std::string& path, Access access, Share share,
                             Disposition disposition) override {
    return inner_.Open(path, access, share, disposition);
  }
  int DriveType(char letter) override { return inner_.DriveType(letter); }
  std::optional<std::string> VolumeLabel(char letter) override {
    return inner_.VolumeLabel(letter);
  }
  std::optional<std::uint64_t> FreeBytes(const std::string& path) override {
    return inner_.FreeBytes(path);
  }
  bool MoveFile(const std::string& from, const std::string& to) override {
    return inner_.MoveFile(from, to);
  }
  bool DeleteFile(const std::string& path) override { return inner_.DeleteFile(path); }
  int RunCommand(const std::string& commandLine) override { return inner_.RunCommand(commandLine); }
  std::vector<WmiObject> QueryWmi(const std::string& selection) override {
    return inner_.QueryWmi(selection);
  }
  std::string ProgramPath() override { return inner_.ProgramPath(); }
  std::string ProgramVolumePath() override { return inner_.ProgramVolumePath(); }
  LocalTime Now() override { return inner_.Now(); }
  std::uint64_t MonotonicMilliseconds() override { return inner_.MonotonicMilliseconds(); }
  std::string FormatLongTime(int hour, int minute, int second) override {
    return inner_.FormatLongTime(hour, minute, second);
  }
  std::optional<DiskUse> DiskInUse(int number, Access access) override {
    return inner_.DiskInUse(number, access);
  }
  std::optional<DiskUse> OtherDiskUsers(int number) override {
    return inner_.OtherDiskUsers(number);
  }
  std::optional<bool> FileStoredOnDisk(const std::string& path, int number) override {
    return inner_.FileStoredOnDisk(path, number);
  }
  std::optional<bool> DisksShareStorage(int first, int second) override {
    return inner_.DisksShareStorage(first, second);
  }
  std::optional<FileIdentity> ExistingFile(const std::string& path) override {
    return inner_.ExistingFile(path);
  }
  // As with Open, the returned file is the inner platform's own. The decision on what may be
  // created or replaced stays with the inner platform.
  std::unique_ptr<File> OpenImageTarget(const std::string& path,
                                        const std::optional<FileIdentity>& replacing) override {
    return inner_.OpenImageTarget(path, replacing);
  }
  std::vector<AttachedDisk> AttachedDisks() override { return inner_.AttachedDisks(); }
  ReportFolder WorkingReportFolder(const std::string& programFolder) override {
    return inner_.WorkingReportFolder(programFolder);
  }
  std::string DiskDevicePath(int number) override { return inner_.DiskDevicePath(number); }

 protected:
  // Gives subclasses the decorated platform, so an override can delegate after changing arguments
  // or results.
  Platform& inner() { return inner_; }

 private:
  Platform& inner_;
};

}  // namespace kalvorin::device
