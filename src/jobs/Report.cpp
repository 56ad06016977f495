/*
 * Writes the job report as 8-bit text. The free functions build each line, narrowing UTF-8 texts
 * to Latin-1, and Report writes them to a file it creates itself. Create must come first; Line and
 * Stop then append, and Finish writes the end line and closes. Before Create, or after Finish,
 * writes do nothing. A failed write or close sets a flag that Finish returns and incomplete()
 * reports, and later writes are still tried.
 */
#include "jobs/Report.h"

#include <fcntl.h>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "device/Requester.h"
#include "media/Text.h"

namespace kalvorin::jobs {

namespace {

std::filesystem::path PathFromUtf8(const std::string& text) {
  // The path is built from UTF-8 code units, so non-ASCII names are not read in the system's
  // narrow encoding.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The report file, created exclusively (see Report::Create).
std::FILE* CreateFresh(const std::string& path, bool replaceStale) {
  const std::filesystem::path name = PathFromUtf8(path);
  std::error_code error;
  // symlink_status looks at the name itself, so a link, even one to a regular file, is not
  // removed. The exclusive open below then fails on it.
  if (replaceStale &&
      std::filesystem::is_regular_file(std::filesystem::symlink_status(name, error))) {
    std::filesystem::remove(name, error);
  }
#ifdef _WIN32
  int fd = -1;
  if (_wsopen_s(&fd, name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYWR,
                _S_IREAD | _S_IWRITE) != 0) {
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  // If _fdopen fails, no FILE owns the descriptor, so it is closed here.
  if (file == nullptr) _close(fd);
#else
  // O_EXCL fails when the name already exists and O_NOFOLLOW refuses a link. Mode 0600 keeps the
  // new file to its owner.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // When the hand-over fails, the new file is closed and its name removed, so no empty report
  // stays behind.
  if (!device::HandOverNewFile(fd)) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
#endif
  return file;
}

}  // namespace

std::string ReportHeader(std::string_view titleUtf8, std::uint64_t first, std::uint64_t end) {
  return media::Utf8ToLatin1Truncated(titleUtf8) + " du secteur " + std::to_string(first) +
         " au secteur " + std::to_string(end) + "\n\n";
}

std::string ReportLine(std::string_view messageUtf8) {
  return media::Utf8ToLatin1Truncated(messageUtf8) + "\n";
}

std::string ReportStopLine(std::uint64_t p) {
  return media::Utf8ToLatin1Truncated("Arrêt du traitement au secteur ") + std::to_string(p) + "\n";
}

std::string ReportEndLine(const device::LocalTime& end) {
  return "\nFin du traitement -> le " + std::to_string(end.day) + "/" + std::to_string(end.month) +
         "/" + std::to_string(end.year) + media::Utf8ToLatin1Truncated(" à ") +
         std::to_string(end.hour) + ":" + std::to_string(end.minute) + "\n";
}

std::string DateTimeText(const device::LocalTime& end) {
  return std::to_string(end.day) + "-" + std::to_string(end.month) + "-" +
         std::to_string(end.year) + "_" + std::to_string(end.hour) + "h" +
         std::to_string(end.minute) + "min";
}

bool Report::Create(const std::string& path, std::string_view titleUtf8, std::uint64_t first,
                    std::uint64_t end, bool replaceStale) {
  path_ = path;
  // A second Create closes the earlier file and clears the failure flag before trying the new
  // path.
  if (file_ != nullptr) std::fclose(file_);
  failed_ = false;
  file_ = CreateFresh(path, replaceStale);
  if (file_ == nullptr) return false;
  Put(ReportHeader(titleUtf8, first, end));
  // The header is flushed at once, so a file that cannot be written is known at Create rather than
  // at Finish.
  if (std::fflush(file_) != 0) failed_ = true;
  return !failed_;
}

Report::~Report() {
  if (file_ != nullptr) std::fclose(file_);
}

void Report::Line(std::string_view messageUtf8) { Put(ReportLine(messageUtf8)); }

void Report::Stop(std::uint64_t p) { Put(ReportStopLine(p)); }

bool Report::Finish(const device::LocalTime& end) {
  if (file_ == nullptr) return false;
  Put(ReportEndLine(end));
  // fclose also writes what is still buffered, so its failure counts as a failed write. file_ is
  // cleared either way, so the destructor never closes it twice.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

void Report::Put(const std::string& bytes) {
  // A short write sets failed_ but leaves the file open, so later lines are still tried.
  if (file_ != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
  }
}

}  // namespace kalvorin::jobs
