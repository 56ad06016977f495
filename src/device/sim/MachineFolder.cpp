/*
 * Loads the simulated machine's description from machine.json in the folder and keeps it up to
 * date. Load checks the folder, reads the file, parses it and checks every disk image before
 * keeping anything. Current rereads the file on each call and replaces the kept description only
 * when the text has changed and the new description parses and passes the same image check.
 * Otherwise the last good description stays. Keeping the parsed text in text_ lets an unchanged
 * file skip parsing.
 */
#include "device/sim/MachineFolder.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "device/sim/HostFile.h"

namespace kalvorin::device::sim {

namespace {
// A larger machine.json is refused before it is read, so the whole file is never pulled into
// memory.
constexpr std::uintmax_t kMaxDescriptionBytes = 16 * 1024 * 1024;
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  // The UTF-8 bytes are copied unchanged into a std::string, so the result is the same whatever
  // the platform's native path encoding is.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool MachineFolder::ReadText(std::string& text) const {
  const std::filesystem::path file = folder_ / "machine.json";
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // A missing file and a file over 16 MiB both fail here, and Load reports either one as
  // unreadable.
  if (error || size > kMaxDescriptionBytes) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error counts
  // as failure.
  return !in.bad();
}

bool MachineFolder::Load(const std::string& folder, std::string& error) {
  // folder_ is set before any check, so it holds the new folder even when loading fails.
  folder_ = PathFromUtf8(folder);
  std::error_code fileError;
  if (!std::filesystem::is_directory(folder_, fileError)) {
    error = "Dossier de machine simulée introuvable : " + folder;
    return false;
  }
  std::string text;
  if (!ReadText(text)) {
    error = "Lecture impossible de " + Utf8FromPath(folder_ / "machine.json");
    return false;
  }
  MachineDescription machine;
  // The text and the description are stored only after both steps succeed, so text_ stays the
  // source of machine_.
  if (!ParseMachineDescription(text, machine, error) || !CheckImages(machine, error)) return false;
  text_ = std::move(text);
  machine_ = std::move(machine);
  return true;
}

const MachineDescription& MachineFolder::Current() {
  std::string text;
  // An unreadable file or unchanged text leaves the kept description as it is, and parse errors
  // are dropped here.
  if (ReadText(text) && text != text_) {
    MachineDescription machine;
    std::string error;
    if (ParseMachineDescription(text, machine, error) && CheckImages(machine, error)) {
      text_ = std::move(text);
      machine_ = std::move(machine);
    }
  }
  return machine_;
}

bool MachineFolder::CheckImages(const MachineDescription& machine, std::string& error) const {
  for (std::size_t i = 0; i < machine.disks.size(); ++i) {
    const std::string& image = machine.disks[i].image;
    if (const auto problem = HostFile::ImageProblem(folder_, image)) {
      error = "Description de machine invalide (machine.json) : l'image « " + image +
              " » du disque " + std::to_string(machine.disks[i].number) + " " + *problem + ".";
      return false;
    }
  }
  return true;
}

std::filesystem::path MachineFolder::Resolve(const std::string& relative) const {
  return folder_ / PathFromUtf8(relative);
}

}  // namespace kalvorin::device::sim
