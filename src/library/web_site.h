#pragma once
// The account service's web site as the hints name it: the host of the
// pet-creation page (a setting of the build, petCreationPageUrl), and the
// texts that send users there.

#include <string>

namespace nimbet {

// The host name of the pet-creation page's address ("nimbet.example").
std::string webSiteHost();

// The text of the "还没有宠物入住" box: at first run (pair a computer with
// the code the web site shows) or after the last pet was deleted (add one
// from the account).
std::string noPetYetText(bool firstRun);

}  // namespace nimbet
