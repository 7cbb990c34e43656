/*
 * Reads from the environment and the running program's location where the trust stores live, then
 * builds the four stores in a fixed order: user NSS, Firefox, system, Java. MakeTrustStores only
 * passes the TrustLocations fields on to the stores' constructors.
 */
#include "base/TextLines.h"
#include "trust/JavaTrustStore.h"
#include "trust/NssTrustStores.h"
#include "trust/SystemStoreChange.h"
#include "trust/SystemTrustStore.h"
#include "trust/TrustStore.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#ifndef SEALBRIGHT_TRUST_HELPER
#error "SEALBRIGHT_TRUST_HELPER must name the installed helper program, relative to bin"
#endif

namespace sealbright {
namespace {

// An unset variable reads as empty, which the stores take as their default.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The helper beside the running program, or where the install puts it seen from bin.
std::string TrustHelper() {
    std::error_code error;
    // The program's own path comes from /proc/self/exe. If it cannot be read, no helper is found
    // and systemHelper stays empty.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // The first candidate this process may execute wins: the helper beside the program first, then
    // the install path relative to the program's folder, with its ".." steps resolved.
    for (const std::filesystem::path& candidate :
         {self.parent_path() / kTrustHelperName,
          (self.parent_path() / SEALBRIGHT_TRUST_HELPER).lexically_normal()}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

} // namespace

std::string CommandFailure(std::string_view what, const RunResult& result) {
    std::string reason = "failed: " + std::string(what) + ": " + DescribeEnding(result);
    if (const std::string_view output = Trimmed(result.output); !output.empty()) {
        reason += " (" + std::string(output) + ")";
    }
    return reason;
}

TrustLocations TrustLocations::FromEnvironment() {
    TrustLocations locations;
    locations.home = Environment("HOME");
    locations.systemPrefix = Environment("SEALBRIGHT_SYSTEM_STORE_PREFIX");
    locations.javaKeystore = Environment("SEALBRIGHT_JAVA_KEYSTORE");
    // Uses getenv directly, so a variable set to an empty string still replaces the default
    // password.
    if (const char* password = std::getenv("SEALBRIGHT_JAVA_KEYSTORE_PASSWORD")) {
        locations.javaPassword = password;
    }
    locations.systemHelper = TrustHelper();
    return locations;
}

std::vector<std::unique_ptr<TrustStore>> MakeTrustStores(const TrustLocations& locations) {
    std::vector<std::unique_ptr<TrustStore>> stores;
    stores.push_back(std::make_unique<UserNssTrustStore>(locations.home));
    stores.push_back(std::make_unique<FirefoxTrustStore>(locations.home));
    stores.push_back(
        std::make_unique<SystemTrustStore>(locations.systemPrefix, locations.systemHelper));
    stores.push_back(
        std::make_unique<JavaTrustStore>(locations.javaKeystore, locations.javaPassword));
    return stores;
}

} // namespace sealbright
