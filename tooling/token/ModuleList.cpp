#include "token/ModuleList.h"

#include "base/TextLines.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#ifndef SEALBRIGHT_P11_MODULE_FOLDER
#error "SEALBRIGHT_P11_MODULE_FOLDER must give p11-kit's folder of modules"
#endif

namespace sealbright {
namespace {

constexpr std::string_view kProgram = "p11tool";

// "a, b c" as its names.
std::vector<std::string> Names(std::string_view list) {
    std::vector<std::string> names;
    std::string name;
    for (const char c : list) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!name.empty()) {
                names.push_back(std::move(name));
                name.clear();
            }
        } else {
            name.push_back(c);
        }
    }
    if (!name.empty()) {
        names.push_back(std::move(name));
    }
    return names;
}

bool Lists(std::string_view list, std::string_view program) {
    for (const std::string& name : Names(list)) {
        if (name == program) {
            return true;
        }
    }
    return false;
}

bool IsYes(std::string_view value) {
    return value == "yes" || value == "true";
}

} // namespace

std::vector<std::string> ModuleConfigurationFolders() {
    std::vector<std::string> folders = {"/usr/share/p11-kit/modules", "/etc/pkcs11/modules"};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        folders.push_back(std::string(home) + "/.config/pkcs11/modules");
    }
    return folders;
}

std::string RegisteredModuleIn(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    for (const std::string_view raw : SplitLines(text)) {
        const std::string_view line = Trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        values[std::string(Trimmed(line.substr(0, colon)))] =
            std::string(Trimmed(line.substr(colon + 1)));
    }
    const auto value = [&values](std::string_view key) -> std::string {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    const std::string module = value("module");
    if (module.empty()) {
        return {};
    }
    if (values.contains("enable-in") ? !Lists(value("enable-in"), kProgram)
                                     : Lists(value("disable-in"), kProgram)) {
        return {};
    }
    if (IsYes(value("trust-policy"))) {
        return {};
    }
    return module.front() == '/' ? module
                                 : std::string(SEALBRIGHT_P11_MODULE_FOLDER) + "/" + module;
}

std::vector<std::string> RegisteredModules(const std::vector<std::string>& folders) {
    std::map<std::string, std::string> byFile; // a later folder's file replaces an earlier one
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::filesystem::path& path = entry.path();
            if (path.extension() != ".module" || !entry.is_regular_file(error)) {
                continue;
            }
            std::ifstream file(path, std::ios::binary);
            if (!file.is_open()) {
                continue;
            }
            std::ostringstream text;
            text << file.rdbuf();
            byFile[path.filename().string()] = RegisteredModuleIn(text.str());
        }
    }
    std::vector<std::string> modules;
    for (const auto& [file, module] : byFile) {
        if (!module.empty() && std::find(modules.begin(), modules.end(), module) == modules.end()) {
            modules.push_back(module);
        }
    }
    return modules;
}

} // namespace sealbright
