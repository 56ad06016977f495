/*
 * Turns a MachineBuilder's disks, drive letters and machine-wide settings into a machine.json
 * description plus one sized image file per disk. The chained setters on MachineDisk and
 * MachineLetter only fill fields; DiskJson and JsonText read those fields later, writing most
 * optional ones only when set or when they differ from their defaults. Changes reach the folder
 * only when Write() runs: it creates the folder, creates or resizes each image, then publishes the
 * JSON through a temporary file and a rename. Disks and letters live in ordered maps, so the JSON
 * lists them by ascending number and letter whatever the order of the Add calls.
 */
#include "device/sim/demo/MachineBuilder.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace kalvorin::demo {

namespace {

using Json = nlohmann::ordered_json;

// Builds the path from the bytes as UTF-8 through a char8_t string, so non-ASCII folder and image
// names are not read in the system's narrow encoding.
std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Each run becomes a two-element [first, count] array, e.g. ReadFault(100, 8) gives [[100, 8]]; an
// empty vector gives an empty array, so the fault keys that are always written still hold a list.
Json Ranges(const std::vector<SectorRun>& runs) {
  Json list = Json::array();
  for (const SectorRun& run : runs) list.push_back(Json::array({run.first, run.count}));
  return list;
}

// Keys come out in insertion order because Json is ordered_json; number, image, opens, geometry
// and the read, write and seek fault lists are always written, the others only when set or not at
// their default.
Json DiskJson(const MachineDisk& disk) {
  Json entry;
  entry["number"] = disk.number;
  entry["image"] = disk.image;
  entry["opens"] = disk.opens;
  entry["geometry"] = disk.geometry;
  // Left out at its default of 512; a disk with 4096 writes logical_sector_size: 4096.
  if (disk.logicalSectorSize != 512) entry["logical_sector_size"] = disk.logicalSectorSize;
  if (disk.smart) {
    entry["smart"] = {{"model", disk.smart->model},
                      {"serial", disk.smart->serial},
                      {"device_map", disk.smart->deviceMap},
                      {"packet", disk.smart->packet}};
  }
  if (disk.descriptor) {
    Json descriptor = Json::object();
    // An unset product or serial is left out, so a descriptor with neither still writes an empty
    // object, which is not the same as having no descriptor key.
    if (disk.descriptor->product) descriptor["product"] = *disk.descriptor->product;
    if (disk.descriptor->serial) descriptor["serial"] = *disk.descriptor->serial;
    entry["descriptor"] = descriptor;
  }
  if (disk.wmi) {
    Json wmi = Json::object();
    for (const auto& [name, values] : *disk.wmi) {
      // One value is written as a bare string and any other count as an array: Wmi("Model", "X")
      // gives "X", WmiArray("Ids", {"a", "b"}) gives ["a", "b"]. A name added twice keeps its
      // first position and takes the later values.
      wmi[name] = values.size() == 1 ? Json(values[0]) : Json(values);
    }
    entry["wmi"] = wmi;
  }
  entry["faults"] = {{"read", Ranges(disk.readFaults)},
                     {"write", Ranges(disk.writeFaults)},
                     {"seek", Ranges(disk.seekFaults)}};
  // Dropped writes and the vanish sector join the faults object only when present, after the three
  // fixed lists.
  if (!disk.droppedWrites.empty()) entry["faults"]["dropped_writes"] = Ranges(disk.droppedWrites);
  if (disk.vanishAt) entry["faults"]["vanish"] = *disk.vanishAt;
  if (!disk.slow.empty()) {
    Json slow = Json::array();
    // Each slow run is flattened into one [first, count, ms] triple, e.g. Slow(0, 64, 250) gives
    // [0, 64, 250].
    for (const auto& [run, ms] : disk.slow) slow.push_back({run.first, run.count, ms});
    entry["faults"]["slow"] = slow;
  }
  // nativeMaxFails takes precedence: when both are set the key holds the string "fail" and the
  // number is not written.
  if (disk.nativeMaxFails) {
    entry["native_max_sectors"] = "fail";
  } else if (disk.nativeMaxSectors) {
    entry["native_max_sectors"] = *disk.nativeMaxSectors;
  }
  // overlayMaxSectors is written under the key dco_max_sectors.
  if (disk.overlayMaxSectors) entry["dco_max_sectors"] = *disk.overlayMaxSectors;
  if (disk.delayMs != 0) entry["delay_ms"] = disk.delayMs;
  if (disk.diskseq) entry["diskseq"] = *disk.diskseq;
  if (!disk.writers.empty()) entry["writers"] = disk.writers;
  // The pair's first list is written as mounts and its second as system.
  if (disk.busy) entry["busy"] = {{"mounts", disk.busy->first}, {"system", disk.busy->second}};
  return entry;
}

}  // namespace

// Replaces any earlier SMART identity rather than adding a second one.
MachineDisk& MachineDisk::Smart(std::string model, std::string serial, int deviceMap, bool packet) {
  smart = SmartIdentity{std::move(model), std::move(serial), deviceMap, packet};
  return *this;
}

MachineDisk& MachineDisk::Descriptor(std::optional<std::string> product,
                                     std::optional<std::string> serial) {
  descriptor = DescriptorTexts{std::move(product), std::move(serial)};
  return *this;
}

// Creates the property list on first use, so any Wmi call makes the management object exist; each
// call appends, keeping call order.
MachineDisk& MachineDisk::Wmi(std::string name, std::string value) {
  if (!wmi) wmi.emplace();
  wmi->emplace_back(std::move(name), std::vector<std::string>{std::move(value)});
  return *this;
}

// Keeps the given values as they are; a one-element vector is still written as a bare string, like
// Wmi.
MachineDisk& MachineDisk::WmiArray(std::string name, std::vector<std::string> values) {
  if (!wmi) wmi.emplace();
  wmi->emplace_back(std::move(name), std::move(values));
  return *this;
}

// Only one vanish point is kept; a later call replaces the sector.
MachineDisk& MachineDisk::Vanish(std::uint64_t sector) {
  vanishAt = sector;
  return *this;
}

MachineDisk& MachineDisk::Delay(std::uint32_t ms) {
  delayMs = ms;
  return *this;
}

// Appends; overlapping or repeated runs are all kept as given.
MachineDisk& MachineDisk::Slow(std::uint64_t first, std::uint64_t count, std::uint32_t ms) {
  slow.push_back({{first, count}, ms});
  return *this;
}

// The fault setters append runs in call order and neither merge them nor check them against the
// disk's size.
MachineDisk& MachineDisk::ReadFault(std::uint64_t first, std::uint64_t count) {
  readFaults.push_back({first, count});
  return *this;
}

MachineDisk& MachineDisk::WriteFault(std::uint64_t first, std::uint64_t count) {
  writeFaults.push_back({first, count});
  return *this;
}

MachineDisk& MachineDisk::SeekFault(std::uint64_t first, std::uint64_t count) {
  seekFaults.push_back({first, count});
  return *this;
}

MachineDisk& MachineDisk::DropWrites(std::uint64_t first, std::uint64_t count) {
  droppedWrites.push_back({first, count});
  return *this;
}

// Leaves nativeMaxFails as it is; if that flag is set, the JSON says "fail" instead of this value.
MachineDisk& MachineDisk::NativeMax(std::uint64_t sectors) {
  nativeMaxSectors = sectors;
  return *this;
}

// Extents keep call order; the disk number is not checked against the builder's disks.
MachineLetter& MachineLetter::Extent(int disk, std::uint64_t first, std::uint64_t count) {
  extents.push_back({disk, first, count});
  return *this;
}

// Assigning through operator[] replaces an existing disk of the same number entirely, dropping its
// faults and identities; the image name goes back to the default, e.g. number 3 gives disk3.img.
MachineDisk& MachineBuilder::AddDisk(int number, std::uint64_t sectors) {
  MachineDisk disk;
  disk.number = number;
  disk.sectors = sectors;
  disk.image = "disk" + std::to_string(number) + ".img";
  return disks_[number] = disk;
}

// Same replace-on-duplicate rule as AddDisk; the fresh entry's empty-string label is written as ""
// rather than null.
MachineLetter& MachineBuilder::AddLetter(char letter, int driveType) {
  MachineLetter entry;
  entry.letter = letter;
  entry.driveType = driveType;
  return letters_[letter] = entry;
}

// Falls back to the default name for a number not in disks_, so the path is still found for a
// removed disk whose image stays in the folder.
std::string MachineBuilder::ImagePath(int number) const {
  const auto found = disks_.find(number);
  const std::string image =
      found != disks_.end() ? found->second.image : "disk" + std::to_string(number) + ".img";
  return (Utf8Path(folder_) / Utf8Path(image)).string();
}

// programDisk_ holds JSON text, either a number or the quoted string "fail", so it is parsed back
// into a value rather than written as a string.
std::string MachineBuilder::JsonText() const {
  Json root = Json::object();
  if (programDisk_) root["program_disk"] = Json::parse(*programDisk_);
  Json disks = Json::array();
  for (const auto& [number, disk] : disks_) disks.push_back(DiskJson(disk));
  root["disks"] = disks;
  Json letters = Json::array();
  // Keyed by char, so letters come out in ascending character order.
  for (const auto& [letter, entry] : letters_) {
    Json item;
    item["letter"] = std::string(1, letter);
    item["drive_type"] = entry.driveType;
    // nullopt is written as JSON null; the default empty string is written as "".
    item["label"] = entry.label ? Json(*entry.label) : Json(nullptr);
    item["opens"] = entry.opens;
    Json extents = Json::array();
    for (const MachineExtent& extent : entry.extents) {
      extents.push_back({{"disk", extent.disk}, {"first", extent.first}, {"count", extent.count}});
    }
    item["extents"] = extents;
    letters.push_back(item);
  }
  root["letters"] = letters;
  if (freeBytes_) root["free_bytes"] = *freeBytes_;
  // Two-space indentation and a trailing newline.
  return root.dump(2) + "\n";
}

// Images are prepared before machine.json is replaced, so a description is published only once
// every disk it lists has its image. The first failure stops the run, leaving images already made
// in place.
bool MachineBuilder::Write(std::string& error) const {
  const std::filesystem::path folder = Utf8Path(folder_);
  std::error_code fileError;
  std::filesystem::create_directories(folder, fileError);
  if (fileError) {
    error = "cannot create " + folder_ + ": " + fileError.message();
    return false;
  }
  for (const auto& [number, disk] : disks_) {
    const std::filesystem::path image = folder / Utf8Path(disk.image);
    // An existing image is never recreated, which keeps its content across repeated Write() calls;
    // an error from exists() counts as absent and leads to creation.
    if (!std::filesystem::exists(image, fileError)) {
      std::ofstream create(image, std::ios::binary);
      if (!create) {
        error = "cannot create " + image.string();
        return false;
      }
    }
    // Size is always sectors × 512 bytes, e.g. 204800 sectors give 104857600 bytes.
    const std::uint64_t bytes = disk.sectors * 512;
    // A failed size query also leads to a resize; the error is cleared first so only the resize's
    // own result is tested. Growing keeps the content, shrinking cuts the tail.
    if (std::filesystem::file_size(image, fileError) != bytes || fileError) {
      fileError.clear();
      std::filesystem::resize_file(image, bytes, fileError);
      if (fileError) {
        error = "cannot size " + image.string() + ": " + fileError.message();
        return false;
      }
    }
  }
  // Written whole under another name, then renamed, so that a platform
  // reading it meanwhile never sees half a description.
  const std::filesystem::path temporary = folder / "machine.json.new";
  {
    // trunc discards a temporary left by an earlier failed Write; an open failure leaves the
    // stream failed, so the flush check below reports it too.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << JsonText();
    if (!out.flush()) {
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  // The rename replaces an existing machine.json in one step.
  std::filesystem::rename(temporary, folder / "machine.json", fileError);
  if (fileError) {
    error = "cannot write machine.json: " + fileError.message();
    return false;
  }
  return true;
}

}  // namespace kalvorin::demo
