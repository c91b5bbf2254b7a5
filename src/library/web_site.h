#pragma once
// The account service's web site, as users know it: the page where pets are
// created, and its host name for the hints that send users there. The
// address is a setting of the build (NIMBET_CREATE_PAGE_URL).

#include <string>
#include <string_view>

namespace nimbet {

// The pet-creation page, an https address whose path is /create.
std::string_view createPageUrl();

// The host name of the page's address ("nimbet.example").
std::string webSiteHost();

// The text of the "还没有宠物入住" box: at first run (pair a computer with
// the code the web site shows) or after the last pet was deleted (add one
// from the account).
std::string noPetYetText(bool firstRun);

}  // namespace nimbet
