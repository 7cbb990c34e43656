#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

struct FirefoxProfile {
    std::string name;   // "default-release", with " (snap)" or " (Flatpak)" for those packages
    std::string folder; // the profile's folder, which holds its cert9.db
};

// The profiles named by profiles.ini in Firefox's folders under `home`: ~/.mozilla/firefox,
// the snap's ~/snap/firefox/common/.mozilla/firefox and the Flatpak's
// ~/.var/app/org.mozilla.firefox/.mozilla/firefox. Only profiles whose folder exists.
std::vector<FirefoxProfile> FindFirefoxProfiles(const std::string& home);

// The [Profile...] sections of one profiles.ini text, relative paths taken from `base`.
std::vector<FirefoxProfile> ParseProfilesIni(std::string_view text, const std::string& base,
                                             std::string_view suffix = {});

} // namespace sealbright
