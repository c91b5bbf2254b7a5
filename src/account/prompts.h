#pragma once
// The account's three questions to the user (the pair code, which pet of
// the account to install, which collection to make the current one), built
// as prompt data and run through the session, and the rows of the pet list.

#include <cstdint>
#include <string>
#include <vector>

#include "link/link_state.h"
#include "link/wire_formats.h"
#include "platform/prompt.h"
#include "platform/session.h"

namespace nimbet {

// How much of a name from outside (a pet's, a collection's) a row, a box or
// a menu shows.
inline constexpr std::size_t kShownNameLimit = 64;

// One row of the pet list.
struct accountPetChoice {
  accountPet pet;  // its Name holds the display name
  bool installed = false;
  std::string label;
};

// One row of the collection list; the caller builds the label.
struct accountCollectionChoice {
  accountCollection collection;
  std::string label;
};

// Pet names as one quoted list for a box, “A”“B”, each made fit for it (see
// displayText).
std::string quotedPetNames(const std::vector<std::string>& names);

// "未知大小", "512 B", "3 KB", "1.5 MB", "2.0 GB" (halves to even).
std::string formatByteSize(std::int64_t bytes);

// The rows for the account's pets, in their order: the display name (made
// fit for a control, see displayText), the
// size, and "已安装" for pets an installed pet is linked to. Pets without an
// id are left out.
std::vector<accountPetChoice> accountPetChoices(const std::vector<accountPet>& pets,
                                                const std::vector<petLinkState>& installed);

// The prompts as the user sees them.
Prompt pairCodePrompt();
Prompt petChoicePrompt(const std::vector<accountPetChoice>& rows);
Prompt collectionChoicePrompt(const std::vector<accountCollectionChoice>& rows);

// Asks for the pair code until the user gives a valid one (a wrong one is
// answered with a warning and a fresh prompt) or cancels: the normalised
// code, or empty text.
std::string promptForPairCode(Session& session, Owner owner);

// The index of the chosen row, or -1 when the user cancelled.
int promptForPetChoice(Session& session, Owner owner, const std::vector<accountPetChoice>& rows);
int promptForCollectionChoice(Session& session, Owner owner, const std::vector<accountCollectionChoice>& rows);

}  // namespace nimbet
