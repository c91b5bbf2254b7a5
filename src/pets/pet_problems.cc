#include "pets/pet_problems.h"

#include <cstdint>
#include <system_error>
#include <unordered_map>

#include "base/diag.h"
#include "base/format.h"
#include "base/path.h"
#include "base/texts.h"
#include "image/image_file.h"
#include "pets/gaze_rules.h"
#include "pets/manifest_decoding.h"
#include "pets/pack_import.h"
#include "pets/pack_limits.h"
#include "pets/pack_paths.h"
#include "platform/files.h"
#include "platform/fs.h"

namespace nimbet {

namespace {

constexpr std::string_view kManifestFile = "manifest.json";

// What one distinct frame file gave, however often it is referenced.
struct FrameCheck {
  Error refusal;           // the player's text; success when the frame passed
  std::string detail;      // what the header or the size was
  bool fileAtFault = false;  // the file must change, not the reference to it
  std::int64_t pixels = 0;
  Error closeError;
};

FrameCheck checkFrameFile(std::string_view dir, const std::string& frame) {
  FrameCheck out;
  Result<std::string> resolved = safeAssetPath(dir, frame);
  if (!resolved.ok()) {
    out.refusal = resolved.error();
    return out;
  }
  const fs::path file = pathFromWindowsText(resolved.value());
  Result<FilePtr> opened = openFile(file, "rb");
  if (!opened.ok()) {
    out.refusal = Error::plain(format(Text::petsFrameMissing, frame));
    return out;
  }
  FilePtr stream = std::move(opened).value();
  // A frame file the player would refuse to read whole counts as damaged
  // here, so that a pet that passes this check can be loaded.
  const Error tooLarge = checkImageFileSize(file);
  const ImageFileHeader read = tooLarge ? ImageFileHeader{tooLarge} : readImageFileHeader(stream.get(), file);
  // Whatever the C library left in errno, a failed close reads as an I/O
  // error here, the same text on both systems.
  if (closeFile(stream, file)) out.closeError = systemError("close", file, std::make_error_code(std::errc::io_error));
  out.fileAtFault = true;
  if (!read.header.ok()) {
    out.refusal = Error::plain(format(Text::petsFrameDamaged, frame));
    out.detail = read.header.error().text();
    return out;
  }
  const std::int64_t w = read.header->width, h = read.header->height;
  if (w <= 0 || h <= 0 || w > kMaxPackFrameSide || h > kMaxPackFrameSide) {
    out.refusal = Error::plain(format(Text::petsFrameTooLarge, frame));
    out.detail = format("%dx%d", w, h);
    return out;
  }
  out.pixels = w * h;
  return out;
}

// One problem as the checks find it.
struct Found {
  Error error;
  std::string_view file;
  std::string place;
  std::string detail;
};

// The player's checks of the declared frames, in its order: the number of
// animations, then each animation's references and their files in turn,
// with the pixels of all distinct frames added up as they come. `found`
// takes each problem and says whether to go on; the player's check stops at
// the first.
template <class OnFound>
void checkFrames(std::string_view dir, const petManifest& manifest, OnFound&& found) {
  if (manifest.Animations.size() > kMaxPackAnimations) {
    if (!found(Found{Error::plain(Text::petsTooManyAnimations), kManifestFile, "animations", {}})) return;
  }
  std::size_t references = 0;
  std::int64_t pixels = 0;
  bool tooManyReferences = false;
  bool tooManyPixels = false;
  std::unordered_map<std::string, FrameCheck> checked;
  for (const auto& [action, declared] : manifest.Animations) {
    const std::string frames = "animations." + action + ".frames";
    references += declared.Frames.size();
    if (references > kMaxPackFrameRefs && !tooManyReferences) {
      tooManyReferences = true;
      if (!found(Found{Error::plain(Text::petsTooManyFrames), kManifestFile, frames, {}})) return;
    }
    for (std::size_t i = 0; i < declared.Frames.size(); ++i) {
      const std::string& frame = declared.Frames[i];
      auto [entry, first] = checked.try_emplace(frame);
      if (first) entry->second = checkFrameFile(dir, frame);
      const FrameCheck& file = entry->second;
      auto place = [&] { return format("%s[%d]", frames, i); };
      // Each reference to a refused file is a place to mend.
      if (file.refusal) {
        const std::string_view at = file.fileAtFault ? std::string_view(frame) : kManifestFile;
        if (!found(Found{file.refusal, at, place(), file.detail})) return;
        continue;
      }
      if (!first) continue;
      pixels += file.pixels;
      if (pixels > kMaxPackDecodedPixels && !tooManyPixels) {
        tooManyPixels = true;
        if (!found(Found{Error::plain(Text::petsTooManyPixels), kManifestFile, place(), {}})) return;
      }
      if (file.closeError && !found(Found{file.closeError, frame, place(), {}})) return;
    }
  }
}

// The decoder's words on a value it refused, less what the line already
// says: the value's name, and nlohmann's tag before a syntax error.
std::string decoderDetail(const JsonFields::Failure& failure) {
  std::string_view text = failure.error.text();
  if (!failure.where.empty() && text.starts_with(failure.where + " ")) text.remove_prefix(failure.where.size() + 1);
  if (text.starts_with("[json.exception.")) {
    const std::size_t tagEnd = text.find("] ");
    if (tagEnd != std::string_view::npos) text.remove_prefix(tagEnd + 2);
  }
  return std::string(text);
}

}  // namespace

Result<petManifest> validatePetDirectory(std::string_view dir) {
  petManifest manifest = NIMBET_TRY(readManifest(dir));
  if (Error e = checkSchemaVersion(manifest.SchemaVersion)) {
    diagnostic(format("拒绝导入：%v（%s）", e, dir));
    return e;
  }
  Error refusal;
  checkFrames(dir, manifest, [&](Found f) {
    refusal = std::move(f.error);
    return false;
  });
  if (refusal) return refusal;
  return manifest;
}

bool PetCheck::refused() const {
  for (const PetProblem& p : problems) {
    if (!p.warning) return true;
  }
  return false;
}

PetCheck checkPetFolder(std::string_view dir) {
  PetCheck check;
  auto add = [&](std::string_view file, std::string place, std::string text, std::string detail, bool warning) {
    check.problems.push_back({std::string(file), std::move(place), std::move(text), std::move(detail), warning});
  };
  Result<std::string> bytes = readManifestFile(dir);
  if (!bytes.ok()) {
    add(kManifestFile, "", std::string(tr(Text::petsManifestMissing)), "", false);
    return check;
  }
  // A document with a value of the wrong type is refused whole; its other
  // values are not looked at, since a refused value may shift those after it
  // (a frame list without its wrong element numbers the rest anew).
  ManifestDecoding decoded = decodeManifestDetailed(bytes.value());
  if (!decoded.manifest) {
    for (const JsonFields::Failure& f : decoded.failures) {
      add(kManifestFile, f.where, std::string(tr(Text::petsManifestUndecodable)), decoderDetail(f), false);
    }
    return check;
  }
  const petManifest& manifest = *decoded.manifest;

  if (!hasIdleFrames(manifest)) add(kManifestFile, "animations.idle", std::string(tr(Text::petsManifestWithoutIdle)), "", false);
  if (Error e = checkSchemaVersion(manifest.SchemaVersion)) add(kManifestFile, "schema_version", e.text(), "", false);
  checkFrames(dir, manifest, [&](Found f) {
    add(f.file, std::move(f.place), f.error.text(), std::move(f.detail), false);
    return true;
  });

  // What the player plays without: actions it skips, and gaze following.
  for (const auto& [action, declared] : manifest.Animations) {
    if (declared.Frames.empty() && action != "idle") {
      add(kManifestFile, "animations." + action + ".frames", skippedActionText(action), "", true);
    }
  }
  if (manifest.GazeTracking) {
    auto carrier = manifest.Animations.find(manifest.GazeTracking->Action);
    std::optional<std::size_t> carrierFrames;
    if (carrier != manifest.Animations.end() && !carrier->second.Frames.empty()) {
      carrierFrames = carrier->second.Frames.size();
    }
    for (GazeProblem& p : gazeTrackingProblems(*manifest.GazeTracking, carrierFrames)) {
      add(kManifestFile, std::move(p.place), std::move(p.text), "", true);
    }
  }
  check.manifest = std::move(decoded.manifest);
  return check;
}

std::string problemLine(const PetProblem& problem) {
  std::string line = problem.file + ": ";
  if (!problem.place.empty()) line += problem.place + ": ";
  line += problem.text;
  if (!problem.detail.empty()) line += format(Text::petsProblemDetail, problem.detail);
  return line;
}

}  // namespace nimbet
