// Each folder of tooling/ and app/ is a library that names the libraries it uses; a file may
// include files of its own folder and of the folders its library uses, directly or through
// those. The build refuses any other include already; this check names it.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// One sealbright_library declaration: the folder of its CMakeLists.txt and the names after USES.
struct Library {
    fs::path folder;
    std::vector<std::string> uses;
};

// Reads the whole file as text; a file that does not open gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every sealbright_library(NAME ... USES a b) of the CMakeLists.txt below `root`, by name.
std::map<std::string, Library> Libraries(const fs::path& root) {
    std::map<std::string, Library> libraries;
    // Group 1 is the library name; group 2 is everything up to the first closing parenthesis,
    // which holds the SOURCES and USES lists.
    const std::regex declaration(R"(sealbright_library\(\s*(\w+)([^)]*)\))");
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::end(entry); ++entry) {
        const std::string name = entry->path().filename().string();
        // Hidden folders and build trees are skipped whole, so CMakeLists.txt files inside them
        // add no libraries.
        if (entry->is_directory() && (name.starts_with('.') || name.starts_with("build"))) {
            entry.disable_recursion_pending();
            continue;
        }
        if (name != "CMakeLists.txt") {
            continue;
        }
        const std::string text = Read(entry->path());
        for (std::sregex_iterator m(text.begin(), text.end(), declaration), end; m != end; ++m) {
            Library library{entry->path().parent_path(), {}};
            const std::string body = (*m)[2];
            // Every word after USES up to the closing parenthesis counts as a used library: "USES
            // low\n" gives {"low"}; a body without USES uses nothing.
            if (const std::size_t uses = body.find("USES"); uses != std::string::npos) {
                std::istringstream words(body.substr(uses + 4));
                for (std::string word; words >> word;) {
                    library.uses.push_back(word);
                }
            }
            // A second declaration of the same name replaces the one found earlier.
            libraries[(*m)[1]] = library;
        }
    }
    return libraries;
}

// Adds every library that `name` reaches through USES, at any depth; insert() returning false
// stops a name from being followed twice, so a cycle ends. Names with no declaration are added but
// not followed.
void AddUsed(const std::map<std::string, Library>& libraries, const std::string& name,
             std::set<std::string>& used) {
    if (const auto found = libraries.find(name); found != libraries.end()) {
        for (const std::string& use : found->second.uses) {
            if (used.insert(use).second) {
                AddUsed(libraries, use, used);
            }
        }
    }
}

// One line per include of a folder that the including file's library does not use:
// "tooling/x509/A.cpp:3 includes plan/B.h, a folder x509 does not use".
std::vector<std::string> IncludesAgainstTheDirection(const fs::path& root) {
    const std::map<std::string, Library> libraries = Libraries(root);
    // Only quoted includes whose first path part is a word followed by a slash match; group 1 is
    // that folder, e.g. "x509" for "x509/A.h", and folders that are not libraries are then
    // ignored.
    const std::regex include(R"(^\s*#\s*include\s*"(\w+)/[^"]+")");
    std::vector<std::string> wrong;
    for (const auto& [name, library] : libraries) {
        // A library may always include its own folder, plus everything AddUsed reaches.
        std::set<std::string> allowed{name};
        AddUsed(libraries, name, allowed);
        // Only files directly in the library's folder are checked, not subfolders.
        for (const auto& entry : fs::directory_iterator(library.folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".h" && extension != ".cpp") {
                continue;
            }
            std::istringstream lines(Read(entry.path()));
            int number = 0;
            for (std::string line; std::getline(lines, line);) {
                ++number;
                std::smatch match;
                if (std::regex_search(line, match, include) && libraries.contains(match[1]) &&
                    !allowed.contains(match[1])) {
                    // Cuts the path out of the quotes: for #include "high/B.h" this gives
                    // "high/B.h".
                    const std::string included = line.substr(line.find('"') + 1);
                    wrong.push_back(fs::relative(entry.path(), root).string() + ":" +
                                    std::to_string(number) + " includes " +
                                    included.substr(0, included.find('"')) + ", a folder " + name +
                                    " does not use");
                }
            }
        }
    }
    return wrong;
}

TEST(IncludeDirection, EveryFolderIncludesOnlyWhatItUses) {
    const fs::path root = SEALBRIGHT_SOURCE_DIR;
    // At least ten libraries must be found, so a wrong source folder cannot pass by finding
    // nothing.
    ASSERT_GE(Libraries(root).size(), 10u) << "no folder libraries found below " << root;
    EXPECT_EQ(IncludesAgainstTheDirection(root), std::vector<std::string>());
}

TEST(IncludeDirection, AnIncludeOfAFolderNotUsedIsNamed) {
    const ScopedWorkingFolder folder(false);
    fs::create_directories("low");
    fs::create_directories("high");
    WriteFile("low/CMakeLists.txt", "sealbright_library(low\n    SOURCES\n        A.cpp\n)\n");
    WriteFile("high/CMakeLists.txt",
              "sealbright_library(high\n    SOURCES\n        B.cpp\n    USES low\n)\n");
    WriteFile("low/A.cpp", "#include \"low/A.h\"\n\n#include \"high/B.h\"\n");
    WriteFile("high/B.cpp", "#include \"high/B.h\"\n#include \"low/A.h\"\n");
    EXPECT_EQ(IncludesAgainstTheDirection(folder.Path()),
              std::vector<std::string>{"low/A.cpp:3 includes high/B.h, a folder low does not use"});
}

} // namespace
} // namespace sealbright::test
