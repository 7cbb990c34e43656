#include "trust/FirefoxProfiles.h"

#include "base/TextLines.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace sealbright {
namespace {

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::vector<FirefoxProfile> ParseProfilesIni(std::string_view text, const std::string& base,
                                             std::string_view suffix) {
    std::vector<FirefoxProfile> profiles;
    struct Section {
        bool profile = false;
        std::string name;
        std::string path;
        bool relative = true;
    } section;
    const auto finish = [&] {
        if (section.profile && !section.path.empty()) {
            const std::string folder = section.relative ? base + "/" + section.path : section.path;
            const std::string shown = section.name.empty() ? section.path : section.name;
            profiles.push_back({shown + std::string(suffix), folder});
        }
        section = {};
    };
    for (const std::string_view rawLine : SplitLines(text)) {
        const std::string_view line = Trimmed(rawLine);
        if (line.starts_with('[')) {
            finish();
            section.profile = line.starts_with("[Profile");
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (key == "Name") {
            section.name = value;
        } else if (key == "Path") {
            section.path = value;
        } else if (key == "IsRelative") {
            section.relative = value != "0";
        }
    }
    finish();
    return profiles;
}

std::vector<FirefoxProfile> FindFirefoxProfiles(const std::string& home) {
    struct Place {
        const char* folder;
        const char* suffix;
    };
    static constexpr Place kPlaces[] = {
        {"/.mozilla/firefox", ""},
        {"/snap/firefox/common/.mozilla/firefox", " (snap)"},
        {"/.var/app/org.mozilla.firefox/.mozilla/firefox", " (Flatpak)"},
    };
    std::vector<FirefoxProfile> found;
    for (const Place& place : kPlaces) {
        const std::string base = home + place.folder;
        std::ifstream file(base + "/profiles.ini");
        if (!file) {
            continue;
        }
        std::stringstream text;
        text << file.rdbuf();
        for (FirefoxProfile& profile : ParseProfilesIni(text.str(), base, place.suffix)) {
            if (IsFolder(profile.folder)) {
                found.push_back(std::move(profile));
            }
        }
    }
    return found;
}

} // namespace sealbright
