/*
 * Turns manifest.json bytes into a petManifest through JsonFields, which records type failures
 * under dotted paths while decoding goes on. decode serves both entry points: decodeManifest
 * passes keepAll false and returns the first failure, while decodeManifestDetailed passes true for
 * the whole list. readManifest reads the file under a size cap, decodes it and requires an idle
 * animation, logging each cause and returning user text. The schema-version and pet-id rules check
 * plain strings.
 */
#include "pets/manifest.h"

#include <charconv>

#include "base/diag.h"
#include "base/format.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"
#include "base/texts.h"
#include "pets/manifest_decoding.h"
#include "platform/files.h"

namespace nimbet {

namespace {

// A value that is not an object is charged to the parent under `context`. Otherwise a child
// JsonFields reads the fields, and its failures are merged into the parent at the end, so they
// stay in decoding order.
void decodeAnimation(const Json& value, const std::string& context, animationSpec& out, JsonFields& parent) {
  if (Error e = expectObject(value, context)) return parent.fail(e, context);
  JsonFields f(value, context, parent.keepsAll());
  f.text("name", out.Name);
  f.number("fps", out.Fps);
  f.boolean("loop", out.Loop);
  f.boolean("hold_last_frame", out.HoldLastFrame);
  if (const Json* frames = f.array("frames")) {
    for (std::size_t i = 0; i < frames->size(); ++i) {
      const Json& frame = (*frames)[i];
      // A null frame stays as an empty path so later frames keep their indexes. A number at index
      // 2 of idle is reported as animations.idle.frames[2] and skipped.
      if (frame.is_null()) {
        out.Frames.emplace_back();
      } else if (!frame.is_string()) {
        const std::string where = format("%s.frames[%d]", context, i);
        f.fail(Error::plain(format(Text::petsValueNotString, where)), where);
      } else {
        out.Frames.push_back(frame.get<std::string>());
      }
    }
  }
  parent.fail(f);
}

void decodeGaze(const Json& value, gazeTrackingSpec& out, JsonFields& parent) {
  JsonFields f(value, "gaze_tracking", parent.keepsAll());
  f.text("action", out.Action);
  if (const Json* anchor = f.object("anchor")) {
    JsonFields a(*anchor, "gaze_tracking.anchor", f.keepsAll());
    a.number("x", out.Anchor.X);
    a.number("y", out.Anchor.Y);
    f.fail(a);
  }
  f.number("dead_zone", out.DeadZone);
  f.boolean("invert_x", out.InvertX);
  f.boolean("invert_y", out.InvertY);
  if (const Json* frames = f.object("direction_frames")) {
    for (auto it = frames->begin(); it != frames->end(); ++it) {
      // A null index is dropped, so gazeTrackingProblems then reports that direction as missing.
      if (it.value().is_null()) continue;
      std::int64_t index = 0;
      if (!jsonInteger(it.value(), index)) {
        const std::string where = "gaze_tracking.direction_frames." + it.key();
        f.fail(Error::plain(format(Text::petsValueNotInteger, where)), where);
        continue;
      }
      out.DirectionFrames[it.key()] = index;
    }
  }
  parent.fail(f);
}

// A syntax error or a root that is not an object gives a single failure with an empty place and no
// manifest.
ManifestDecoding decode(std::string_view bytes, bool keepAll) {
  ManifestDecoding out;
  Result<Json> root = parseJson(bytes);
  if (!root.ok()) {
    out.failures.push_back({root.error(), ""});
    return out;
  }
  if (Error e = expectObject(root.value(), "manifest")) {
    out.failures.push_back({std::move(e), ""});
    return out;
  }
  petManifest m;
  JsonFields f(root.value(), "", keepAll);
  f.text("schema_version", m.SchemaVersion);
  f.text("name", m.Name);
  f.text("character_id", m.CharacterID);
  if (const Json* animations = f.object("animations")) {
    for (auto it = animations->begin(); it != animations->end(); ++it) {
      animationSpec& declared = m.Animations[it.key()];
      declared = animationSpec{};  // a repeated key replaces the earlier entry
      // A null animation keeps the default spec with no frames; for idle, that later makes
      // hasIdleFrames false.
      if (!it.value().is_null()) decodeAnimation(it.value(), "animations." + it.key(), declared, f);
    }
  }
  if (const Json* gaze = f.object("gaze_tracking")) {
    m.GazeTracking.emplace();
    decodeGaze(*gaze, *m.GazeTracking, f);
  }
  // The manifest is handed out only when nothing failed, so callers never see one that is partly
  // decoded.
  if (f.failed()) {
    out.failures = f.failures();
  } else {
    out.manifest = std::move(m);
  }
  return out;
}

}  // namespace

Result<petManifest> decodeManifest(std::string_view bytes) {
  ManifestDecoding decoded = decode(bytes, false);
  if (!decoded.manifest) return decoded.failures.front().error;
  return std::move(*decoded.manifest);
}

ManifestDecoding decodeManifestDetailed(std::string_view bytes) { return decode(bytes, true); }

Result<std::string> readManifestFile(std::string_view folder) {
  // A manifest of the largest pet a pack may hold (4096 frame references)
  // takes a few hundred KiB.
  constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
  return readFile(pathFromUtf8(folder) / "manifest.json", kMaxManifestBytes);
}

bool hasIdleFrames(const petManifest& manifest) {
  auto idle = manifest.Animations.find("idle");
  return idle != manifest.Animations.end() && !idle->second.Frames.empty();
}

// The steps run in a fixed order (read, decode, idle check), and the first that fails picks which
// of the three user texts is returned.
Result<petManifest> readManifest(std::string_view folder) {
  Result<std::string> bytes = readManifestFile(folder);
  if (!bytes.ok()) {
    diagnostic(format("读不到 manifest.json：%s（%v）", folder, bytes.error()));
    return Error::plain(Text::petsManifestMissing);
  }
  Result<petManifest> m = decodeManifest(bytes.value());
  if (!m.ok()) {
    diagnostic(format("manifest.json 解析失败：%s（%v）", folder, m.error()));
    return Error::plain(Text::petsManifestUndecodable);
  }
  // Only the number of entries matters here: an idle of [null] decodes to one empty path and
  // passes.
  if (!hasIdleFrames(m.value())) {
    diagnostic(format("manifest.json 缺少 idle 动画：%s", folder));
    return Error::plain(Text::petsManifestWithoutIdle);
  }
  return m;
}

std::string skippedActionText(std::string_view action) { return format(Text::petsActionSkipped, action); }

// For " desktop-pet/0.3 ", the text is trimmed and the prefix removed, the dot is found at 1, and
// the result is major 0, minor 3. "desktop-pet/1.2.3" fails because "2.3" is not all digits.
std::optional<SchemaVersion> parseSchemaVersion(std::string_view text) {
  static constexpr std::string_view kPrefix = "desktop-pet/";
  text = trimSpace(text);
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits, std::int64_t& out) {
    if (digits.empty()) return false;
    // The digit loop refuses a sign, which from_chars would accept for a signed type; a run too
    // large for 64 bits fails through from_chars' error code.
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size();
  };
  SchemaVersion v;
  if (!number(text.substr(0, dot), v.major) || !number(text.substr(dot + 1), v.minor)) return std::nullopt;
  return v;
}

// An empty or blank version is let through with a diagnostic. Any minor under major 0 passes:
// "desktop-pet/0.9" is accepted, "desktop-pet/1.0" is unsupported and "1.0" is unknown.
Error checkSchemaVersion(std::string_view text) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) {
    diagnostic("manifest 没有 schema_version，按旧宠物包放行");
    return {};
  }
  std::optional<SchemaVersion> v = parseSchemaVersion(trimmed);
  if (!v) return Error::plain(format(Text::petsSchemaUnknown, trimmed));
  if (v->major != 0) return Error::plain(format(Text::petsSchemaUnsupported, trimmed));
  return {};
}

bool validPetID(std::string_view id) {
  // Refusing ".", "..", slashes, backslashes and ':' keeps an id to a single path element that
  // names neither a parent folder nor a drive.
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    const unsigned char u = static_cast<unsigned char>(c);
    // A NUL ends the name at the file system ("p1\0zz" would open folder
    // "p1"), and no control character belongs in a folder name.
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

}  // namespace nimbet
