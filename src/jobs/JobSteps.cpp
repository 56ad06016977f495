/*
 * Carries out the steps the jobs share around their block loop: opening and closing a medium's
 * HandleSupport, naming media in messages, wiping the partition area, refusing the program's disk,
 * the overwrite question, creating and ending the report, and the save offer. A medium is told
 * apart by TypeSupport: an image is reached through CheminImage, anything else as a disk through
 * NumDisque. The steps that refuse or ask speak to the user through context.window.MessageBox
 * themselves and return false or nullopt, so a caller only branches. The report's steps run in
 * order: CreateReport, FinishReport, then DefaultReportName feeding OfferToSave.
 */
#include "jobs/JobSteps.h"

#include "device/DevicePath.h"
#include "jobs/BlockLoop.h"
#include "jobs/Messages.h"
#include "jobs/Rescan.h"
#include "jobs/TimeEstimate.h"

namespace kalvorin::jobs {

// Any TypeSupport other than kImage is treated as a disk and reached by its number.
std::string MediumPath(const media::listeSupport& medium) {
  if (medium.TypeSupport == media::kImage) return medium.CheminImage;
  return device::PhysicalDrivePath(medium.NumDisque);
}

bool OpenMedium(device::Platform& platform, media::listeSupport& medium, device::Access access,
                OpenFor purpose) {
  // Only the image target goes through OpenImageTarget, where ImageRemplacee decides between
  // creating and replacing; every other medium opens an existing path with read-write sharing, so
  // `access` alone sets what this handle may do.
  if (purpose == OpenFor::ImageTarget) {
    medium.HandleSupport = platform.OpenImageTarget(medium.CheminImage, medium.ImageRemplacee);
  } else {
    medium.HandleSupport = platform.Open(MediumPath(medium), access, device::Share::ReadWrite,
                                         device::Disposition::OpenExisting);
  }
  // Success is judged only by a handle being there; a failed open leaves HandleSupport empty.
  return medium.HandleSupport != nullptr;
}

// A medium with no handle counts as closed, so closing twice is harmless. The handle is reset
// whatever Close returned, so a failed flush is known only from the return value.
bool CloseMedium(media::listeSupport& medium) {
  if (!medium.HandleSupport) return true;
  const bool closed = medium.HandleSupport->Close();
  medium.HandleSupport.reset();
  return closed;
}

// False for a medium that is not open, so it can be asked after any step.
bool MediumGone(const media::listeSupport& medium) {
  return medium.HandleSupport && medium.HandleSupport->MediumGone();
}

std::string MediumName(const media::listeSupport& medium) {
  // For example disk 2 labelled "USB" gives "N°2 - USB".
  if (medium.TypeSupport == media::kImage) return "« " + medium.CheminImage + " »";
  return "N°" + std::to_string(medium.NumDisque) + " - " + medium.Libelle;
}

// Sector 0 and one block of kBlockSectors after it are zeroed whatever the job's range. The result
// of WriteBlock is not looked at: as the header says, failures here are not the job's.
void WipePartitionArea(JobContext& context, media::listeSupport& disk, const std::uint8_t* zeros) {
  WriteBlock(*disk.HandleSupport, 0, zeros, kBlockSectors);
  disk.HandleSupport->RereadPartitions();
  RescanDisks(context.platform, context.CheminProgramme);
}

bool RefuseProgramDisk(JobContext& context, const media::listeSupport& medium) {
  // Only a physical disk whose number equals NumDisqueProgramme is refused; images and other disks
  // return false with no message.
  if (medium.TypeSupport != media::kPhysical || medium.NumDisque != context.NumDisqueProgramme) {
    return false;
  }
  context.window.MessageBox(ProgramDiskRefused(medium.NumDisque), kTargetCaption, kStyleError);
  return true;
}

bool ConfirmOverwrite(JobContext& context, const media::listeSupport& disk,
                      const std::string& hiddenArea) {
  // Any answer other than kIdNo counts as going on.
  return context.window.MessageBox(ConfirmOverwriteText(disk.NumDisque, disk.Libelle, hiddenArea),
                                   kConfirmCaption, kStyleConfirmOverwrite) != device::kIdNo;
}

bool CreateReport(JobContext& context, Report& report, std::uint64_t first, std::uint64_t end) {
  std::string path = context.ReportPath;
  // A report path the user named is never someone else's file to remove.
  const bool working = path.empty();
  // The refusal is checked only after `path` is built, so the message names the file that would
  // have been written.
  if (working) {
    const device::Platform::ReportFolder folder =
        context.platform.WorkingReportFolder(context.CheminProgramme);
    path = folder.folder + kReportName;
    if (!folder.refusal.empty()) {
      context.window.MessageBox(ReportNotCreated(path) + "\n" + folder.refusal, kReportCaption,
                                kStyleError);
      return false;
    }
  }
  // `working` tells Create the file is the program's own working report and not one the user
  // named.
  if (report.Create(path, context.window.PanelTitle(), first, end, working)) return true;
  context.window.MessageBox(ReportNotCreated(path), kReportCaption, kStyleError);
  return false;
}

std::string FinishReport(JobContext& context, Report& report) {
  // The end time is read once, so the report's end and the returned text agree.
  const device::LocalTime end = context.platform.Now();
  // A report that could not be written entirely is only told; the job's end text is still
  // returned.
  if (!report.Finish(end)) {
    context.window.MessageBox(ReportIncomplete(report.path()), kReportCaption, kStyleError);
  }
  return DateTimeText(end);
}

std::string DefaultReportName(const std::string& jobWord, const std::string& label,
                              bool imageSource, const std::string& dateTime) {
  std::string shown = label;
  // Example: "C:\img\sauve.img" loses its folder to "sauve.img", size 9 with '.' at index 5, so
  // "sauve" is kept. Only a three-letter extension is cut; "x.vhdx" keeps it.
  if (imageSource) {
    const std::size_t slash = shown.find_last_of("\\/");
    if (slash != std::string::npos) shown.erase(0, slash + 1);
    if (shown.size() > 4 && shown[shown.size() - 4] == '.') shown.resize(shown.size() - 4);
  }
  std::string name = jobWord + shown + " - " + dateTime;
  // Characters reserved in Windows file names and control characters become '_', so a ':' in the
  // date-time text becomes '_'.
  for (char& c : name) {
    const bool reserved = c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
                          c == '<' || c == '>' || c == '|';
    if (reserved || (static_cast<unsigned char>(c) < 0x20)) c = '_';
  }
  return name;
}

std::optional<std::string> OfferToSave(JobContext& context, const std::string& reportPath,
                                       const std::string& defaultName) {
  media::WindowPort& window = context.window;
  // Three outcomes: No deletes the report, Yes goes on to the dialog, any other answer keeps the
  // report at reportPath and returns nullopt.
  const int answer = window.MessageBox(kSaveQuestion, kSaveCaption, kStyleSaveReport);
  if (answer == device::kIdNo) context.platform.DeleteFile(reportPath);
  if (answer != device::kIdYes) return std::nullopt;
  const media::SaveDialogSpec spec{"Sauvegarde du rapport du traitement effectué",
                                   "Fichier texte|*.txt", "txt"};
  const std::optional<std::string> chosen = window.SaveDialog(spec, defaultName);
  // A cancelled dialog or an empty name leaves the report where it is.
  if (!chosen || chosen->empty()) return std::nullopt;
  // When the move fails the user is warned and the report stays under reportPath.
  if (!context.platform.MoveFile(reportPath, *chosen)) {
    window.MessageBox(ReportNotMoved(reportPath, *chosen), kReportCaption, kStyleWarning);
    return std::nullopt;
  }
  return chosen;
}

}  // namespace kalvorin::jobs
