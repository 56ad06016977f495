/*
 * Checks each medium a job opens before anything is asked or transferred, and decides whether an
 * image or disk may be the copy's target. OpenJobMedium opens the medium, then checks a disk with
 * CheckSameDisk and, for read-write access only, with CheckNoOtherUsers. Every open or check that
 * fails tells the user under the caption of the medium's role and returns false with HandleSupport
 * empty. SourceStorageRefusal and ImageTargetRefusal return the refusal text instead of showing
 * it, leaving it to the caller to tell. File paths arrive as UTF-8 strings and are turned into
 * std::filesystem paths through PathFromUtf8.
 */
#include "jobs/MediumChecks.h"

#include <filesystem>
#include <system_error>

#include "jobs/JobSteps.h"
#include "jobs/Messages.h"
#include "media/Identify.h"

namespace kalvorin::jobs {

namespace {

namespace fs = std::filesystem;

// Every message of these checks takes its caption from the role, so a source and a target failure
// read differently.
const char* Caption(MediumRole role) {
  return role == MediumRole::Source ? kSourceCaption : kTargetCaption;
}

// Going through std::u8string makes the bytes be read as UTF-8 rather than in the system's narrow
// encoding, which matters for accented paths on Windows.
fs::path PathFromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// "\\.\", "\\?\" and their forward-slash spellings reach devices on Windows.
bool DeviceNamespace(const std::string& path) {
  // Example: "\\.\X" and "//?/X" match; "\\server\share" does not, its third character being 's'.
  if (path.size() < 4) return false;
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  return slash(path[0]) && slash(path[1]) && (path[2] == '.' || path[2] == '?') && slash(path[3]);
}

}  // namespace

bool OpenJobMedium(JobContext& context, media::listeSupport& medium, device::Access access,
                   OpenFor purpose, MediumRole role) {
  // The checks run only on a medium that opened; the identity check comes first, so a swapped disk
  // is refused before its users are looked for.
  if (OpenMedium(context.platform, medium, access, purpose)) {
    if (!CheckSameDisk(context, medium, role)) return false;
    return access != device::Access::ReadWrite || CheckNoOtherUsers(context, medium, role);
  }
  // The text is chosen with later cases overriding earlier ones: the role's default, then the
  // image target's, then, for a disk, what the platform reports as holding it, when DiskInUse
  // returns anything.
  std::string text = role == MediumRole::Source ? kSourceOpenFailed : kTargetOpenFailed;
  if (purpose == OpenFor::ImageTarget) text = ImageTargetNotOpenedText(medium.CheminImage);
  if (medium.TypeSupport == media::kPhysical) {
    if (const auto use = context.platform.DiskInUse(medium.NumDisque, access)) {
      text = DiskBusyText(medium.NumDisque, medium.Libelle, *use);
    }
  }
  context.window.MessageBox(text, Caption(role), kStyleWarning);
  return false;
}

bool CheckSameDisk(JobContext& context, media::listeSupport& medium, MediumRole role) {
  // Images and media that are not open pass.
  if (medium.TypeSupport != media::kPhysical || !medium.HandleSupport) return true;
  // The device's queries are asked as the refresh asked them (a handle open
  // for reading only is refused some of them on Windows); the sequence
  // number comes from the job's own handle, so a medium that took the name
  // in between is still told apart where the system numbers media.
  media::InSupport opened;
  const bool identified = media::IdentifyDisk(context.platform, opened, medium.NumDisque);
  // The sequence number is set after identification, so it comes from the job's handle and not
  // from IdentifyDisk's own.
  opened.NumSequence = medium.HandleSupport->MediumSequence();
  // Refused when identification failed, when the record kept no Identite, or when the identities
  // differ.
  if (identified && medium.Identite &&
      media::SameDisk(*medium.Identite, media::IdentityOf(opened))) {
    return true;
  }
  // Closed before the user is told, so a false return leaves HandleSupport empty.
  CloseMedium(medium);
  context.window.MessageBox(DiskChangedText(medium.NumDisque), Caption(role), kStyleWarning);
  return false;
}

bool CheckNoOtherUsers(JobContext& context, media::listeSupport& medium, MediumRole role) {
  if (medium.TypeSupport != media::kPhysical || !medium.HandleSupport) return true;
  // The exclusive open keeps out mounts and other exclusive users of the
  // disk itself, not what is stacked on it or writes it without a claim.
  const auto use = context.platform.OtherDiskUsers(medium.NumDisque);
  // Nothing reported means nothing else uses the disk.
  if (!use) return true;
  CloseMedium(medium);
  context.window.MessageBox(DiskBusyText(medium.NumDisque, medium.Libelle, *use), Caption(role),
                            kStyleWarning);
  return false;
}

std::optional<std::string> SourceStorageRefusal(device::Platform& platform,
                                                const media::listeSupport& source,
                                                const media::listeSupport& target) {
  // Four cases by which side is a disk; only one query runs for a pair.
  const bool diskSource = source.TypeSupport == media::kPhysical;
  const bool diskTarget = target.TypeSupport == media::kPhysical;
  if (diskSource && diskTarget) {
    // A query that cannot answer (nullopt) counts as no, so only a positive answer refuses.
    if (platform.DisksShareStorage(source.NumDisque, target.NumDisque).value_or(false)) {
      return DisksShareStorageText(source.NumDisque, target.NumDisque);
    }
  } else if (diskSource) {
    if (platform.FileStoredOnDisk(target.CheminImage, source.NumDisque).value_or(false)) {
      return TargetFileOnSourceText(target.CheminImage, source.NumDisque);
    }
  } else if (diskTarget) {
    if (platform.FileStoredOnDisk(source.CheminImage, target.NumDisque).value_or(false)) {
      return SourceImageOnTargetText(source.CheminImage, target.NumDisque);
    }
  } else {
    // Two images are compared by what ExistingFile returns, not by their names; a source that does
    // not exist never refuses here.
    const auto sourceFile = platform.ExistingFile(source.CheminImage);
    if (sourceFile && platform.ExistingFile(target.CheminImage) == sourceFile) {
      return std::string(kImageTargetIsSource);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ImageTargetRefusal(const media::listeSupport& source,
                                              const std::string& targetPath) {
  // An empty path or a device-namespace path is refused before the file system is asked.
  if (targetPath.empty() || DeviceNamespace(targetPath)) return ImageTargetNotFile(targetPath);
  std::error_code error;
  // The error_code form does not throw; errors are read from `error`.
  const fs::file_status status = fs::status(PathFromUtf8(targetPath), error);
  // Tested before `error`, so a path not yet there is accepted however status reports it: it will
  // be created.
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  // Anything that is not a regular file once links are followed, or whose status cannot be read,
  // is refused.
  if (error || status.type() != fs::file_type::regular) return ImageTargetNotFile(targetPath);
  // Only an existing regular file can be the source image, so this is tested last.
  if (source.TypeSupport == media::kImage && SameFile(source.CheminImage, targetPath)) {
    return std::string(kImageTargetIsSource);
  }
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  const fs::path first = PathFromUtf8(a), second = PathFromUtf8(b);
  // equivalent needs both files to exist; otherwise it fails and the comparison falls through to
  // canonical forms.
  if (fs::equivalent(first, second, error)) return true;
  // weakly_canonical resolves the part that exists and normalises the rest, so "a/../b.img" and
  // "b.img" from the same working folder compare equal though neither exists.
  const fs::path canonicalFirst = fs::weakly_canonical(first, error);
  if (error) return false;
  const fs::path canonicalSecond = fs::weakly_canonical(second, error);
  if (error) return false;
  return canonicalFirst == canonicalSecond;
}

}  // namespace kalvorin::jobs
