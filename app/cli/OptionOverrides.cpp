/*
 * Records the certificate options given on the command line. Each setter checks its value and
 * throws std::invalid_argument (KeywordError for a bad keyword) with a message naming the option.
 * Over then lays each given value over the options read from the working folder's file and leaves
 * the rest as they are.
 */
#include "cli/OptionOverrides.h"

#include "base/InputError.h"

#include <stdexcept>

namespace sealbright::cli {
namespace {

// Unwraps a keyword lookup: nullopt becomes a KeywordError whose text lists the accepted keywords.
template <typename T> T Keyword(std::optional<T> found, const char* keywords) {
    if (!found) {
        throw KeywordError(keywords);
    }
    return *found;
}

// The first choice sticks. The same choice again is allowed, so --permit may repeat, but mixing
// --permit with --permit-user-names throws, in either order.
void Choose(std::optional<NameConstraintsChoice>& constraints, NameConstraintsChoice choice) {
    if (constraints && *constraints != choice) {
        throw std::invalid_argument(
            "options '--permit' and '--permit-user-names' exclude each other");
    }
    constraints = choice;
}

} // namespace

void OptionOverrides::SetKeyType(const std::string& keyword) {
    key = Keyword(KeyTypeFromKeyword(keyword), "rsa, p256, p384 or ed25519");
}

void OptionOverrides::SetPurpose(const std::string& keyword) {
    purpose = Keyword(PurposeFromKeyword(keyword), "server, client or both");
}

// The first --san creates the list, so even a single --san replaces the file's whole list rather
// than adding to it.
void OptionOverrides::AddSubjectAltName(const std::string& name) {
    if (!subjectAltNames) {
        subjectAltNames.emplace();
    }
    subjectAltNames->push_back(name);
}

void OptionOverrides::AddPermittedName(const std::string& name) {
    Choose(constraints, NameConstraintsChoice::List);
    permittedNames.push_back(name);
}

void OptionOverrides::PermitUserCertificateNames() {
    Choose(constraints, NameConstraintsChoice::UserCertificateNames);
}

// CheckCrlUrl's InputError is rethrown as invalid_argument, prefixed "option '--crl-url': " before
// its reason. The value is stored only when the check passes.
void OptionOverrides::SetCrlUrl(const std::string& url) {
    try {
        CheckCrlUrl(url);
    } catch (const InputError& error) {
        throw std::invalid_argument(std::string("option '--crl-url': ") + error.what());
    }
    crlUrl = url;
}

void OptionOverrides::SetCrlBaseUrl(const std::string& url) {
    try {
        CheckCrlBaseUrl(url);
    } catch (const InputError& error) {
        throw std::invalid_argument(std::string("option '--crl-base-url': ") + error.what());
    }
    crlBaseUrl = url;
}

void OptionOverrides::SetOcspUrl(const std::string& url) {
    try {
        CheckOcspUrl(url);
    } catch (const InputError& error) {
        throw std::invalid_argument(std::string("option '--ocsp-url': ") + error.what());
    }
    ocspUrl = url;
}

void OptionOverrides::SetToken(const std::string& label) {
    // Nothing is checked: an empty label is stored too and replaces the file's token.
    token = label;
}

void OptionOverrides::SetModule(const std::string& path) {
    if (!IsModulePath(path)) {
        throw std::invalid_argument("option '--pkcs11-module' takes an absolute path, not '" +
                                    path + "'");
    }
    module = path;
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
    // The choice and the names are replaced together. With --permit-user-names, permittedNames is
    // empty, because AddPermittedName throws before pushing once that choice is made, so the
    // file's list is cleared.
    if (constraints) {
        options.Constraints = *constraints;
        options.PermittedNames = permittedNames;
    }
    if (crlUrl) {
        options.CrlUrl = *crlUrl;
    }
    if (crlBaseUrl) {
        options.CrlBaseUrl = *crlBaseUrl;
    }
    if (ocspUrl) {
        options.OcspUrl = *ocspUrl;
    }
    if (token) {
        options.Token = *token;
    }
    if (module) {
        options.Pkcs11Module = *module;
    }
    return options;
}

} // namespace sealbright::cli
