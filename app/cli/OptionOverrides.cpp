#include "cli/OptionOverrides.h"

#include <stdexcept>

namespace sealbright::cli {
namespace {

template <typename T>
T Keyword(std::optional<T> found, std::string_view option, const std::string& value,
          const char* keywords) {
    if (!found) {
        throw std::invalid_argument("option '" + std::string(option) + "' takes " + keywords +
                                    ", not '" + value + "'");
    }
    return *found;
}

void Choose(std::optional<NameConstraintsChoice>& constraints, NameConstraintsChoice choice) {
    if (constraints && *constraints != choice) {
        throw std::invalid_argument(
            "options '--permit' and '--permit-user-names' exclude each other");
    }
    constraints = choice;
}

} // namespace

bool OptionOverrides::Take(std::string_view option, const std::string& value) {
    if (option == "--key-type") {
        key = Keyword(KeyTypeFromKeyword(value), option, value, "rsa, p256, p384 or ed25519");
    } else if (option == "--san") {
        if (!subjectAltNames) {
            subjectAltNames.emplace();
        }
        subjectAltNames->push_back(value);
    } else if (option == "--purpose") {
        purpose = Keyword(PurposeFromKeyword(value), option, value, "server, client or both");
    } else if (option == "--permit") {
        Choose(constraints, NameConstraintsChoice::List);
        permittedNames.push_back(value);
    } else if (option == "--permit-user-names") {
        Choose(constraints, NameConstraintsChoice::UserCertificateNames);
    } else {
        return false;
    }
    return true;
}

CertificateOptions OptionOverrides::Over(CertificateOptions options) const {
    if (key) {
        options.Key = *key;
    }
    if (subjectAltNames) {
        options.SubjectAltNames = *subjectAltNames;
    }
    if (purpose) {
        options.Purpose = *purpose;
    }
    if (constraints) {
        options.Constraints = *constraints;
        options.PermittedNames = permittedNames;
    }
    return options;
}

} // namespace sealbright::cli
