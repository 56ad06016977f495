// The platform layer: the operating-system services the logic needs, in the
// shape of the Windows calls. The logic above is written once against this
// interface; win32/, linux/ and sim/ each answer it in their own way.
//
// Paths are UTF-8. The logic forms device paths exactly as on Windows:
//   "\\.\PHYSICALDRIVE%d" (any case)  a whole physical disk, numbers 0..127
//   "\\.\%c:"                          the volume of a drive letter C..Z
// anything else is a path of the file system (image files, reports).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalvorin::device {

// Read and ReadWrite are the jobs' modes. Inspect is for identification and
// detection, which only ask the device's queries and read its first sectors:
// Windows opens read-write for them as the system expects, Linux read-only
// (closing a disk opened for writing makes the system probe it again).
// On Linux a disk opened ReadWrite is held exclusively and locked against
// other writers and readers; one opened Read is locked against writers.
enum class Access { Read, ReadWrite, Inspect };
enum class Share { Read, ReadWrite };
// Open only opens what exists; the copy's new image file has its own call
// (Platform::OpenImageTarget), which decides what may be created or replaced.
enum class Disposition { OpenExisting };

// What a file is, whatever the name that led to it: device and inode numbers
// on Linux, the volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a drive says of the sectors it keeps beyond those it lets the system
// see (an ATA host protected area, a device configuration overlay). Counts
// are 512-byte sectors, whatever the drive's own sector size.
struct NativeCapacity {
  enum class Answer {
    // Not a drive that hides sectors that way (NVMe, virtual, loop device,
    // a file), as far as the system can tell.
    NotAta,
    // An ATA drive, or a bridge that may hold one, did not answer.
    NoAnswer,
    Answered,
  };
  Answer answer = Answer::NotAta;
  // Answered: the drive's native maximum address + 1 (READ NATIVE MAX
  // ADDRESS (EXT)), or its addressable capacity when it has no host
  // protected area feature.
  std::uint64_t nativeSectors = 0;
  // The device configuration overlay's maximum address + 1, where the drive
  // has that feature and answers (DEVICE CONFIGURATION IDENTIFY).
  std::optional<std::uint64_t> overlaySectors;
};

// An open file, volume or disk (the Windows HANDLE). Destroying it closes it
// without reporting; call Close() where a failed flush matters.
class File {
 public:
  virtual ~File() = default;

  // SetFilePointerEx(FILE_BEGIN). False when the position is refused.
  virtual bool Seek(std::uint64_t byteOffset) = 0;
  // ReadFile / WriteFile at the current position. The result is the call's
  // own success; `transferred` receives the bytes moved (may be fewer than
  // asked: the caller decides whether a short transfer is a failure).
  virtual bool Read(void* buffer, std::uint32_t bytes, std::uint32_t& transferred) = 0;
  virtual bool Write(const void* buffer, std::uint32_t bytes, std::uint32_t& transferred) = 0;
  // GetFileSizeEx: size in bytes (files, and devices where the OS answers).
  virtual bool Size(std::uint64_t& bytes) = 0;
  // DeviceIoControl with the Windows byte layouts of WindowsLayouts.h.
  // `returned` receives the bytes written to `out`.
  virtual bool DeviceIoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                               std::uint32_t outSize, std::uint32_t& returned) = 0;

  // Reads exactly `bytes` at `byteOffset` bypassing any cache of the OS
  // (O_DIRECT on Linux, unbuffered on Windows). Used to decide which block an
  // I/O error belongs to when read-ahead may have failed a whole window.
  // Does not move the position used by Read/Write. True only when every byte
  // was read.
  virtual bool ReadUncached(std::uint64_t byteOffset, void* buffer, std::uint32_t bytes) = 0;
  // Hints for a sequential walk from `byteOffset`, `bytes` long (0: to the
  // end). Backends without such hints ignore them.
  virtual void AdviseSequential(std::uint64_t byteOffset, std::uint64_t bytes) = 0;
  virtual void AdviseWillNeed(std::uint64_t byteOffset, std::uint64_t bytes) = 0;

  // The drive's native capacity, asked with read-only ATA commands through
  // this handle (never a command that changes it). Files and volumes answer
  // NotAta.
  virtual NativeCapacity NativeMaximum() = 0;

  // Flushes what was written to the medium and closes. False when the flush
  // or the close failed: written data may not be on the medium. After
  // Close() the object only answers failures.
  virtual bool Close() = 0;

  // The system's sequence number of the medium now behind this handle (a
  // new medium under the same device name gets a new one); nullopt where
  // the system has none.
  virtual std::optional<std::uint64_t> MediumSequence() { return std::nullopt; }
  // True once a transfer has failed because the device itself is gone
  // (unplugged, its connection lost), not because of a bad sector.
  virtual bool MediumGone() { return false; }
  // Makes the system read the partition table of this disk again, through
  // this handle (a disk held exclusively refuses a re-read asked from
  // elsewhere). False where the system refused or has no such request.
  virtual bool RereadPartitions() { return false; }
};

// What keeps a disk from being opened for a job. Everything that stores on
// the disk counts, also through devices built on it: a mount point reached
// through another device reads "/mnt (par /dev/loop1)".
struct DiskUse {
  std::vector<std::string> mountPoints;  // mounted file systems of the disk
  std::vector<std::string> systemUsers;  // arrays, mapped devices, loop devices, swap built on it
  std::vector<std::string> writers;      // programs holding it open for writing: "nom, PID n"
  bool otherProgram = false;             // held or locked by another program
};

// One object of the management query: "Name=value" lines in the order the
// service gives them.
using WmiObject = std::vector<std::string>;

// A physical disk's number and the name the system's own tools give it
// (Platform::DiskDevicePath).
struct AttachedDisk {
  int number = 0;
  std::string devicePath;
};

// Local calendar time, as GetLocalTime gives it.
struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1..12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Drive types of GetDriveTypeW.
enum DriveType : int {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

class Platform {
 public:
  virtual ~Platform() = default;

  // CreateFileW. nullptr when the open fails (INVALID_HANDLE_VALUE).
  virtual std::unique_ptr<File> Open(const std::string& path, Access access, Share share,
                                     Disposition disposition) = 0;

  // GetDriveTypeW("X:\").
  virtual int DriveType(char letter) = 0;
  // GetVolumeInformationW("X:\") label only; nullopt when the call fails.
  virtual std::optional<std::string> VolumeLabel(char letter) = 0;
  // GetDiskFreeSpaceExW: bytes free to the caller on the volume that holds
  // `path` (the path itself need not exist; its folder must). nullopt on failure.
  virtual std::optional<std::uint64_t> FreeBytes(const std::string& path) = 0;
  // MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED).
  virtual bool MoveFile(const std::string& from, const std::string& to) = 0;
  // DeleteFileW.
  virtual bool DeleteFile(const std::string& path) = 0;
  // Runs `commandLine` through the command interpreter and waits for it.
  // The exit status, or -1 when it could not be started.
  virtual int RunCommand(const std::string& commandLine) = 0;
  // The management query "Select * from " + selection (WIN32_DiskDrive).
  virtual std::vector<WmiObject> QueryWmi(const std::string& selection) = 0;
  // Full path of the program's executable.
  virtual std::string ProgramPath() = 0;
  // Device path of the volume that holds the program, to be opened and asked
  // for its disk extents (Windows: "\\.\" and the executable's drive, "C:").
  virtual std::string ProgramVolumePath() = 0;
  // The local clock.
  virtual LocalTime Now() = 0;
  // A clock that never runs backwards, in milliseconds from an arbitrary origin.
  virtual std::uint64_t MonotonicMilliseconds() = 0;
  // The user's long time format applied to a time of day, e.g. "21:47:05".
  virtual std::string FormatLongTime(int hour, int minute, int second) = 0;
  // Why physical disk `number` cannot be opened for `access` now; nullopt
  // when nothing is known to hold it (the open failed for another reason, or
  // the system does not tell). Asked after a refused open.
  virtual std::optional<DiskUse> DiskInUse(int number, Access access) = 0;
  // What else stores on or writes to physical disk `number`, asked once the
  // job holds it open for writing: file systems mounted from it or from
  // devices built on it (partitions, loop devices over it or over its own
  // backing file, arrays, mapped devices), swap, and other programs that
  // hold it open for writing. The system lets some of them (a stacked loop
  // device, a program that takes no lock) coexist with an exclusive open.
  // nullopt when nothing does, or where the system cannot tell.
  virtual std::optional<DiskUse> OtherDiskUsers(int number) = 0;
  // Whether writing the file at `path` (or creating it, when it does not
  // exist) would write the storage of physical disk `number`: the file or
  // device behind it, or a file system stored on it. nullopt where the
  // system cannot tell.
  virtual std::optional<bool> FileStoredOnDisk(const std::string& path, int number) = 0;
  // Whether writing one of the two physical disks would write the other's
  // storage (the same disk, or one built on the other). nullopt where the
  // system cannot tell.
  virtual std::optional<bool> DisksShareStorage(int first, int second) = 0;

  // The identity of the file `path` names now, links not followed; nullopt
  // when it names nothing.
  virtual std::optional<FileIdentity> ExistingFile(const std::string& path) = 0;
  // The copy's image file, opened for writing. `replacing` unset: a new
  // file, created exclusively and private to the user who asked (fails when
  // the name is taken by then, whatever took it). Set: the existing file
  // the user agreed to replace, opened only while its name still leads to
  // that very file, a regular file of that user or of the administrator,
  // and then emptied. nullptr when refused or when the open fails.
  virtual std::unique_ptr<File> OpenImageTarget(const std::string& path,
                                                const std::optional<FileIdentity>& replacing) = 0;

  // The physical disks that may answer now, by increasing number: a number
  // left out is one no disk answers to, so a listing need not try to open
  // it. Windows: every number, 0..127, under its DiskDevicePath name.
  virtual std::vector<AttachedDisk> AttachedDisks() = 0;
  // The folder, with its separator, where the jobs write their working
  // report "Rapport.txt", given the program's own folder: that folder
  // wherever the program is run from its own folder (Windows, a build tree,
  // the simulated machine). `refusal` (French, a sentence) is set when the
  // folder cannot be used safely; `folder` still names it.
  struct ReportFolder {
    std::string folder;
    std::string refusal;
  };
  virtual ReportFolder WorkingReportFolder(const std::string& programFolder) = 0;
  // The name the system's own tools give physical disk `number`: on Linux
  // "/dev/sdb" (empty when no disk holds that number); on Windows
  // PhysicalDrivePath(number).
  virtual std::string DiskDevicePath(int number) = 0;
};

// The platform of the machine the program runs on (win32/ or linux/).
std::unique_ptr<Platform> CreateNativePlatform();

}  // namespace kalvorin::device
