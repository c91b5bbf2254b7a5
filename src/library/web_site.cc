/*
 * Derives the web site's host from the pet-creation page address and builds the no-pet hint that
 * names it.
 */
#include "library/web_site.h"

#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/texts.h"
#include "base/uri.h"
#include "link/server_base.h"

namespace nimbet {

std::string webSiteHost() {
  const std::optional<UriReference> page = parseUriReference(petCreationPageUrl());
  // An address that does not parse gives an empty host, not a failure.
  return page ? page->hostPort() : std::string();
}

std::string noPetYetText(bool firstRun) {
  const std::string_view ask = tr(firstRun ? Text::libraryNoPetFirstRun : Text::libraryNoPetAddFromAccount);
  return format(Text::libraryNoPetCreateHint, ask, webSiteHost());
}

}  // namespace nimbet
