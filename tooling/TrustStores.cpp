/*
 * Reads the trust-store locations from the environment and builds the stores that use them, in a
 * fixed order: user NSS, Firefox, system, then Java.
 */
#include "TrustStore.h"

#include "JavaTrustStore.h"
#include "NssTrustStores.h"
#include "SystemTrustStore.h"

#include <cstdlib>

namespace sealbright {
namespace {

std::string Environment(const char* name) {
    // An unset variable reads as an empty string, so each of these locations defaults to empty.
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

TrustLocations TrustLocations::FromEnvironment() {
    TrustLocations locations;
    locations.home = Environment("HOME");
    locations.systemPrefix = Environment("SEALBRIGHT_SYSTEM_STORE_PREFIX");
    locations.javaKeystore = Environment("SEALBRIGHT_JAVA_KEYSTORE");
    // The password is assigned only when the variable is set, so an unset variable leaves
    // javaPassword as TrustLocations initialises it.
    if (const char* password = std::getenv("SEALBRIGHT_JAVA_KEYSTORE_PASSWORD")) {
        locations.javaPassword = password;
    }
    return locations;
}

std::vector<std::unique_ptr<TrustStore>> MakeTrustStores(const TrustLocations& locations) {
    std::vector<std::unique_ptr<TrustStore>> stores;
    stores.push_back(std::make_unique<UserNssTrustStore>(locations.home));
    stores.push_back(std::make_unique<FirefoxTrustStore>(locations.home));
    stores.push_back(std::make_unique<SystemTrustStore>(locations.systemPrefix));
    stores.push_back(
        std::make_unique<JavaTrustStore>(locations.javaKeystore, locations.javaPassword));
    return stores;
}

} // namespace sealbright
