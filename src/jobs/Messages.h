// The texts, captions and styles of the jobs' message boxes.
#pragma once

#include <cstdint>
#include <string>

#include "device/Platform.h"
#include "device/WindowsLayouts.h"

namespace kalvorin::jobs {

// Outcome of one block. The last two are the verification pass's: a block
// read back that is not all zeros, or that cannot be read.
enum class Outcome : int {
  Success = 0,
  ReadFailed = 1,
  WriteFailed = 2,
  SeekFailed = 3,
  NotErased = 4,
  VerifyReadFailed = 5,
};

inline constexpr std::uint32_t kStyleWarning = device::kMbIconWarning;  // 0x30
inline constexpr std::uint32_t kStyleBlockFailed =
    device::kMbYesNo | device::kMbIconError | device::kMbSystemModal;  // 0x1014
// "Non" is the default: a stray Enter never overwrites a disk.
inline constexpr std::uint32_t kStyleConfirmOverwrite = device::kMbYesNo | device::kMbIconWarning |
                                                        device::kMbDefButton2 |
                                                        device::kMbSystemModal;  // 0x1134
inline constexpr std::uint32_t kStyleSaveReport =
    device::kMbYesNo | device::kMbIconQuestion | device::kMbSystemModal;  // 0x1024
inline constexpr std::uint32_t kStyleError =
    device::kMbOk | device::kMbIconError | device::kMbSystemModal;  // 0x1010

inline constexpr const char* kSourceOpenFailed = "Ouverture du support source impossible.";
inline constexpr const char* kSourceCaption = "ERREUR support source";
inline constexpr const char* kTargetOpenFailed = "Ouverture du support cible impossible.";
inline constexpr const char* kTargetCaption = "ERREUR support cible";
inline constexpr const char* kConfirmCaption = "Formater le support";
inline constexpr const char* kContinueQuestion = "\n\rVoulez_vous continuer ?";
inline constexpr const char* kSaveQuestion = "Enregistrer le rapport ?";
inline constexpr const char* kSaveCaption = "Traitement terminé";
inline constexpr const char* kReportCaption = "ERREUR rapport";

// "ID<disk> - ERREUR DISQUE"
std::string BlockCaption(std::int32_t disk);
// The message of a failed block at p (the first sector of the block).
std::string BlockMessage(Outcome outcome, std::uint64_t p);
// The warning before a disk is overwritten; `hiddenArea` (HiddenAreaText),
// when not empty, is said before the question.
std::string ConfirmOverwriteText(std::int32_t disk, const std::string& label,
                                 const std::string& hiddenArea = {});
// `count` in decimal, its digits grouped by three with no-break spaces
// (U+00A0): "976 773".
std::string GroupedNumber(std::uint64_t count);
// What the erase's confirmation says of sectors the drive hides: that
// `hidden` of its `native` sectors will not be erased.
std::string HiddenSectorsText(std::uint64_t native, std::uint64_t hidden);
// What it says when the drive or its bridge did not answer.
inline constexpr const char* kHiddenSectorsUnverifiable =
    "Secteurs cachés par le disque : non vérifiable (le disque ou son adaptateur ne répond pas).";
// The status text's first word during the verification pass.
inline constexpr const char* kVerificationStatus = "Vérification";
// The outcome of a verification that found `blocks` failed blocks.
std::string VerificationFailedText(std::uint64_t blocks);
// The outcome of one that read `sectors` sectors back, all zero.
std::string VerificationPassedText(std::uint64_t sectors);
// The job refuses to write to the disk that holds the program.
std::string ProgramDiskRefused(std::int32_t disk);
std::string ReportNotCreated(const std::string& reportPath);
std::string ReportIncomplete(const std::string& reportPath);
std::string ReportNotMoved(const std::string& reportPath, const std::string& chosenPath);
// What was written may not be on the medium: its flush failed.
std::string FlushFailed(const std::string& medium);
std::string BootSectorNotRestored(std::int32_t disk, const std::string& label,
                                  std::uint64_t sector);
// The disk opened under this number is not the disk that was listed.
std::string DiskChangedText(std::int32_t disk);
// The disk is held by the system or another program: says by what.
std::string DiskBusyText(std::int32_t disk, const std::string& label, const device::DiskUse& use);
// `medium` ("N°1 - label", or an image's path) left during the block at p.
std::string MediumGoneText(const std::string& medium, std::uint64_t p);
// The status while one request has waited `seconds` for the medium.
std::string MediumNotAnswering(std::uint64_t seconds, std::uint64_t sector);
// The copy's image target names something that is not a file.
std::string ImageTargetNotFile(const std::string& path);
inline constexpr const char* kImageTargetIsSource =
    "Le fichier image cible est l'image source elle-même : choisir un autre fichier.";
// The copy's target is where the source's data lies, or holds it.
std::string DisksShareStorageText(std::int32_t source, std::int32_t target);
std::string TargetFileOnSourceText(const std::string& path, std::int32_t source);
std::string SourceImageOnTargetText(const std::string& path, std::int32_t target);
// The copy's image file is no longer what the user chose, or may not be
// written for them.
std::string ImageTargetChangedText(const std::string& path);
std::string ImageTargetNotOpenedText(const std::string& path);

}  // namespace kalvorin::jobs
