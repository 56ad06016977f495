/*
 * Builds the French texts the jobs show in message boxes and write in reports, each from its
 * arguments only, with no other effect. Lines inside one message are separated by '\r'. Numbers
 * are written with std::to_string, except in HiddenSectorsText, which groups digits through
 * GroupedNumber. DiskBusyText chooses its advice from the first list of a device::DiskUse that is
 * not empty.
 */
#include "jobs/Messages.h"

#include <vector>

namespace kalvorin::jobs {

// Example: disk 3 gives "ID3 - ERREUR DISQUE".
std::string BlockCaption(std::int32_t disk) {
  return "ID" + std::to_string(disk) + " - ERREUR DISQUE";
}

// `p` is the sector named in the text; Success has no message and yields an empty string.
std::string BlockMessage(Outcome outcome, std::uint64_t p) {
  const std::string sector = std::to_string(p);
  switch (outcome) {
    case Outcome::ReadFailed:
      return "Lecture du support au secteur " + sector + " impossible.";
    case Outcome::WriteFailed:
      return "Ecriture du support au secteur " + sector + " impossible.";
    case Outcome::SeekFailed:
      return "Positionnement du support au secteur " + sector + " impossible.";
    case Outcome::NotErased:
      return "Vérification : secteur " + sector + " non effacé.";
    case Outcome::VerifyReadFailed:
      return "Vérification : lecture du secteur " + sector + " impossible.";
    case Outcome::Success:
      break;
  }
  return {};
}

std::string ConfirmOverwriteText(std::int32_t disk, const std::string& label,
                                 const std::string& hiddenArea) {
  // The hidden-area sentence gets its own line only when not empty, between the warning and the
  // question.
  return "Toutes les données du support N°" + std::to_string(disk) + " - " + label +
         " seront inaccessibles.\r" + (hiddenArea.empty() ? "" : hiddenArea + "\r") +
         "Voulez-vous continuer ?";
}

// A no-break space (U+00A0, two bytes in UTF-8) goes before each digit that starts a group of
// three counted from the right. Example: 1234567 has 7 digits; at i=1 (6 left) and i=4 (3 left) a
// space is added, giving "1 234 567". 123 gets none, as i=0 is skipped.
std::string GroupedNumber(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += "\u00A0";
    grouped += digits[i];
  }
  return grouped;
}

// `native` is the disk's whole count and `hidden` the part left as it is, both grouped for
// reading.
std::string HiddenSectorsText(std::uint64_t native, std::uint64_t hidden) {
  return "Le disque compte " + GroupedNumber(native) + " secteurs, dont " + GroupedNumber(hidden) +
         " secteurs cachés par le disque ne seront pas effacés.";
}

// Counts blocks, while the passed text counts sectors.
std::string VerificationFailedText(std::uint64_t blocks) {
  return "Vérification échouée : " + std::to_string(blocks) + " blocs non effacés";
}

std::string VerificationPassedText(std::uint64_t sectors) {
  return "Vérification réussie : " + std::to_string(sectors) + " secteurs relus, tous effacés";
}

std::string ProgramDiskRefused(std::int32_t disk) {
  return "Le support N°" + std::to_string(disk) +
         " contient le programme en cours d'exécution : il ne sera pas modifié.";
}

// Says the job is not started, so it fits only failures before the loop.
std::string ReportNotCreated(const std::string& reportPath) {
  return "Le rapport du traitement « " + reportPath +
         " » ne peut pas être créé. Le traitement n'est pas lancé.";
}

std::string ReportIncomplete(const std::string& reportPath) {
  return "Le rapport du traitement « " + reportPath + " » n'a pas pu être écrit entièrement.";
}

std::string ReportNotMoved(const std::string& reportPath, const std::string& chosenPath) {
  return "Le rapport n'a pas pu être enregistré sous « " + chosenPath +
         " ». Il reste sous le nom « " + reportPath + " ».";
}

std::string FlushFailed(const std::string& medium) {
  return "Ecriture du support " + medium +
         " impossible à la fermeture : les données écrites ne sont peut-être pas sur le support.";
}

// Names the target disk with its number and label and the sector that could not be written back.
std::string BootSectorNotRestored(std::int32_t disk, const std::string& label,
                                  std::uint64_t sector) {
  return "Restauration du secteur " + std::to_string(sector) + " du support cible N°" +
         std::to_string(disk) + " - " + label + " impossible.";
}

std::string DiskChangedText(std::int32_t disk) {
  return "Le support N°" + std::to_string(disk) +
         " a changé depuis la dernière actualisation. Actualiser la liste des supports.";
}

namespace {

// Joins with ", " and puts no separator before the first item; an empty list gives an empty
// string.
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

// Cases in order: mount points (with system users added when there are any), then system users,
// then writers, then a bare "another program". Only the first non-empty list is named when mount
// points are absent, so writers appear only when neither other list has anything.
std::string DiskBusyText(std::int32_t disk, const std::string& label, const device::DiskUse& use) {
  std::string text = "Le support N°" + std::to_string(disk) + " - " + label + " est utilisé";
  if (!use.mountPoints.empty()) {
    text += " : ses volumes sont montés sur " + Listed(use.mountPoints);
    if (!use.systemUsers.empty())
      text += ", et le système s'en sert (" + Listed(use.systemUsers) + ")";
    return text + ".\rLe traitement n'est pas lancé : démonter ses volumes puis recommencer.";
  }
  if (!use.systemUsers.empty()) {
    return text + " par le système (" + Listed(use.systemUsers) +
           ").\rLe traitement n'est pas lancé.";
  }
  if (!use.writers.empty()) {
    return text + " par un autre programme (" + Listed(use.writers) +
           ").\rLe traitement n'est pas lancé : fermer ce programme puis recommencer.";
  }
  return text + " par un autre programme.\rLe traitement n'est pas lancé.";
}

// The target is named before the source.
std::string DisksShareStorageText(std::int32_t source, std::int32_t target) {
  return "La cible d'une copie ne peut pas être le stockage du support source : le support N°" +
         std::to_string(target) + " et le support N°" + std::to_string(source) +
         " partagent leurs données.";
}

std::string TargetFileOnSourceText(const std::string& path, std::int32_t source) {
  return "Le fichier « " + path + " » est stocké sur le support source N°" +
         std::to_string(source) +
         " : la copie écrirait dans ce qu'elle lit. Choisir un fichier sur un autre support.";
}

std::string SourceImageOnTargetText(const std::string& path, std::int32_t target) {
  return "Le support N°" + std::to_string(target) + " contient l'image source « " + path +
         " » : la copie écrirait dans ce qu'elle lit.";
}

std::string ImageTargetChangedText(const std::string& path) {
  return "Le fichier image « " + path +
         " » a changé depuis qu'il a été choisi comme cible : rien n'est écrit. Choisir la "
         "cible de nouveau.";
}

// Gives the two reasons the image target may not be created or replaced, since the failed open
// does not say which.
std::string ImageTargetNotOpenedText(const std::string& path) {
  return "Le fichier image « " + path +
         " » ne peut être ni créé ni remplacé (il a changé depuis son choix, ou il appartient à "
         "un autre utilisateur) : rien n'est écrit.";
}

// `p` is the sector at which the medium was found gone.
std::string MediumGoneText(const std::string& medium, std::uint64_t p) {
  return "Le support " + medium + " a été déconnecté au secteur " + std::to_string(p) +
         " : le traitement est arrêté.";
}

std::string MediumNotAnswering(std::uint64_t seconds, std::uint64_t sector) {
  return "Le support ne répond pas depuis " + std::to_string(seconds) + " s (secteur " +
         std::to_string(sector) + ")";
}

// The same text serves an empty path, which shows as « ».
std::string ImageTargetNotFile(const std::string& path) {
  return "La cible « " + path +
         " » n'est pas un fichier : un périphérique, un dossier, un tube ou une socket ne peut "
         "pas recevoir l'image. Choisir un nouveau fichier.";
}

}  // namespace kalvorin::jobs
