/*
 * Builds the account prompts as control data and runs them through the session, turning each
 * answer into a pair code or a row index. accountPetChoices makes the pet rows, and the list
 * prompts show their labels in the same order, so a selected index is an index into those rows.
 * formatByteSize and fixed write the sizes shown in those labels.
 */
#include "account/prompts.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "base/format.h"
#include "base/text.h"
#include "base/texts.h"
#include "link/pair_code.h"
#include "pets/pet_info.h"

namespace nimbet {

namespace {

using prompt_style::autoHorizontalScroll;
using prompt_style::border;
using prompt_style::defaultButton;
using prompt_style::listNotify;
using prompt_style::tabStop;
using prompt_style::verticalScroll;

// Labels sit at x 20 and are 420 wide, which leaves 20 on each side of the 460-wide prompts; every
// label shares one control id.
PromptControl label(std::string text, int y, int height) {
  return {ControlKind::label, std::move(text), prompt_style::none, prompt_id::label, 20, y, 420, height, {}};
}

// Buttons are 100 wide. The ones at x 228 and 340 leave a gap of 12 between them and end at 440,
// the right edge of the labels and lists.
PromptControl button(std::string text, int id, unsigned style, int x, int y) {
  return {ControlKind::button, std::move(text), style, id, x, y, 100, 34, {}};
}

// The list prompts: a label, the list with its rows (the first selected),
// then the buttons.
Prompt listPrompt(std::string title, std::string caption, int captionHeight, int listY, int listHeight,
                  std::string okText, std::vector<std::string> rows) {
  Prompt p{std::move(title), 460, 320, {}};
  p.controls.push_back(label(std::move(caption), 16, captionHeight));
  p.controls.push_back({ControlKind::list, "", verticalScroll | border | tabStop | listNotify, prompt_id::list, 20,
                        listY, 420, listHeight, std::move(rows)});
  p.controls.push_back(button(std::move(okText), prompt_id::ok, tabStop | defaultButton, 228, 250));
  p.controls.push_back(button(std::string(tr(Text::accountCancel)), prompt_id::cancel, tabStop, 340, 250));
  return p;
}

// Gives -1 for a cancelled prompt or for a selection outside the rows, so any other result can
// index them directly; with 3 rows, a selection of 3 gives -1.
int chosenRow(const PromptAnswer& answer, std::size_t rows) {
  if (!answer.accepted || answer.selection < 0 || static_cast<std::size_t>(answer.selection) >= rows) return -1;
  return answer.selection;
}

// `value` to `decimals` places (0 or 1), to the nearest, exact halves to the
// even digit: rounded here rather than by printf, whose halves differ
// between C libraries.
std::string fixed(double value, int decimals) {
  // With one decimal, 1.25 is scaled to 12.5, which nearbyint takes to the even 12 under the
  // default rounding mode, giving 1.2. The printf call then only prints a number that is already
  // rounded.
  const double scale = decimals == 0 ? 1.0 : 10.0;
  const double rounded = std::nearbyint(value * scale) / scale;
  char text[64];
  std::snprintf(text, sizeof text, decimals == 0 ? "%.0f" : "%.1f", rounded);
  return text;
}

}  // namespace

std::string quotedPetNames(const std::vector<std::string>& names) {
  // The separator goes only between names, so a single name gets none and an empty list gives
  // empty text.
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += tr(Text::accountPetNameSeparator);
    joined += displayText(name, kShownNameLimit);
  }
  return joined;
}

std::string formatByteSize(std::int64_t bytes) {
  // Negative counts also show as the unknown size. Kilobytes get no decimal: 2560 bytes is 2.5 KB,
  // which rounds to even and shows as "2 KB". 1572864 bytes is exactly 1.5 MB and shows as "1.5
  // MB".
  if (bytes <= 0) return std::string(tr(Text::accountUnknownSize));
  if (bytes < 1024) return format("%d B", bytes);
  const double b = static_cast<double>(bytes);
  if (bytes < (std::int64_t{1} << 20)) return fixed(b / 1024, 0) + " KB";
  if (bytes < (std::int64_t{1} << 30)) return fixed(b / (1 << 20), 1) + " MB";
  return fixed(b / (1 << 30), 1) + " GB";
}

std::vector<accountPetChoice> accountPetChoices(const std::vector<accountPet>& pets,
                                                const std::vector<petLinkState>& installed) {
  // An account pet counts as installed only when a link has exactly its ID as PetID; duplicate
  // links collapse into one entry.
  std::set<std::string, std::less<>> linked;
  for (const petLinkState& s : installed) linked.insert(s.PetID);
  std::vector<accountPetChoice> rows;
  for (const accountPet& pet : pets) {
    // A pet whose id is empty or only whitespace is dropped, so there can be fewer rows than pets.
    if (trimSpace(pet.ID).empty()) continue;
    accountPetChoice row{pet, linked.contains(pet.ID), {}};
    // The row's Name is replaced by the display name, cut to kShownNameLimit, and the label is
    // built from that cut name.
    row.pet.Name = displayText(petDisplayName(pet.Name), kShownNameLimit);
    row.label = row.pet.Name + "  ·  " + formatByteSize(pet.SizeBytes);
    if (row.installed) row.label += tr(Text::accountPetInstalledMark);
    rows.push_back(std::move(row));
  }
  return rows;
}

Prompt pairCodePrompt() {
  Prompt p{std::string(tr(Text::accountPairTitle)), 460, 190, {}};
  p.controls.push_back(label(std::string(tr(Text::accountPairPrompt)), 16, 22));
  p.controls.push_back(
      {ControlKind::edit, "", border | tabStop | autoHorizontalScroll, prompt_id::field, 20, 44, 420, 28, {}});
  p.controls.push_back(label(std::string(tr(Text::accountPairHint)), 80, 22));
  p.controls.push_back(
      button(std::string(tr(Text::accountPairButton)), prompt_id::ok, tabStop | defaultButton, 228, 126));
  p.controls.push_back(button(std::string(tr(Text::accountCancel)), prompt_id::cancel, tabStop, 340, 126));
  return p;
}

Prompt petChoicePrompt(const std::vector<accountPetChoice>& rows) {
  std::vector<std::string> labels;
  for (const accountPetChoice& row : rows) labels.push_back(row.label);
  // Both lists end at y 234 (44 + 190 here, 56 + 178 for collections), which is 16 above the
  // buttons; the collection caption is taller, so its list starts lower.
  return listPrompt(std::string(tr(Text::accountAddFromAccountTitle)), std::string(tr(Text::accountPetChoicePrompt)),
                    22, 44, 190, std::string(tr(Text::accountInstallButton)), std::move(labels));
}

Prompt collectionChoicePrompt(const std::vector<accountCollectionChoice>& rows) {
  std::vector<std::string> labels;
  for (const accountCollectionChoice& row : rows) labels.push_back(row.label);
  return listPrompt(std::string(tr(Text::accountCollectionTitle)), std::string(tr(Text::accountCollectionPrompt)),
                    36, 56, 178, std::string(tr(Text::accountCollectionButton)), std::move(labels));
}

std::string promptForPairCode(Session& session, Owner owner) {
  // Each round shows a fresh prompt whose field starts empty. Cancelling gives empty text, a code
  // that parsePairInput accepts ends the loop, and anything else brings a warning and a new
  // prompt.
  for (;;) {
    const PromptAnswer answer = session.prompt(owner, pairCodePrompt());
    if (!answer.accepted) return {};
    Result<std::string> code = parsePairInput(answer.text);
    if (code.ok()) return std::move(code).value();
    showMessage(session, owner, tr(Text::accountPairTitle), tr(Text::accountPairCodeWrong), mb::iconWarning);
  }
}

int promptForPetChoice(Session& session, Owner owner, const std::vector<accountPetChoice>& rows) {
  return chosenRow(session.prompt(owner, petChoicePrompt(rows)), rows.size());
}

int promptForCollectionChoice(Session& session, Owner owner, const std::vector<accountCollectionChoice>& rows) {
  return chosenRow(session.prompt(owner, collectionChoicePrompt(rows)), rows.size());
}

}  // namespace nimbet
