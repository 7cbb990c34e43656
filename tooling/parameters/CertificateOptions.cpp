#include "parameters/CertificateOptions.h"

#include "base/InputError.h"
#include "base/TextLines.h"
#include "x509/NameConstraints.h"
#include "x509/SubjectAltName.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <stdexcept>

namespace sealbright {
namespace {

constexpr const char* kSeparator = " \u00B7 ";

template <typename Enum, std::size_t N>
std::optional<Enum> FromKeyword(std::string_view keyword, const char* const (&keywords)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (keyword == keywords[i]) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// In the order of the enumerations.
const char* const kKeyTypeNames[] = {"RSA", "ECDSA P-256", "ECDSA P-384", "Ed25519"};
const char* const kKeyTypeKeywords[] = {"rsa", "p256", "p384", "ed25519"};
const char* const kPurposeNames[] = {"TLS server", "TLS client", "TLS server and client"};
const char* const kPurposeKeywords[] = {"server", "client", "both"};
const char* const kConstraintsKeywords[] = {"none", "user-names", "list"};

} // namespace

bool IsModulePath(std::string_view path) {
    return path.starts_with('/');
}

std::string KeyTypeName(KeyType type) {
    return kKeyTypeNames[static_cast<int>(type)];
}

std::string PurposeName(CertificatePurpose purpose) {
    return kPurposeNames[static_cast<int>(purpose)];
}

std::string KeyTypeKeyword(KeyType type) {
    return kKeyTypeKeywords[static_cast<int>(type)];
}

std::optional<KeyType> KeyTypeFromKeyword(std::string_view keyword) {
    return FromKeyword<KeyType>(keyword, kKeyTypeKeywords);
}

std::string PurposeKeyword(CertificatePurpose purpose) {
    return kPurposeKeywords[static_cast<int>(purpose)];
}

std::optional<CertificatePurpose> PurposeFromKeyword(std::string_view keyword) {
    return FromKeyword<CertificatePurpose>(keyword, kPurposeKeywords);
}

std::string ConstraintsKeyword(NameConstraintsChoice choice) {
    return kConstraintsKeywords[static_cast<int>(choice)];
}

std::optional<NameConstraintsChoice> ConstraintsFromKeyword(std::string_view keyword) {
    return FromKeyword<NameConstraintsChoice>(keyword, kConstraintsKeywords);
}

std::string OptionsSummary(const CertificateOptions& options, std::string_view rsaKeySize) {
    std::string summary = KeyTypeName(options.Key);
    if (options.Key == KeyType::Rsa) {
        summary.append(" ").append(rsaKeySize);
    }
    summary.append(kSeparator).append(PurposeName(options.Purpose)).append(kSeparator);

    const auto names =
        std::count_if(options.SubjectAltNames.begin(), options.SubjectAltNames.end(),
                      [](const std::string& line) { return !Trimmed(line).empty(); });
    if (names == 0) {
        summary.append("names from the common name");
    } else {
        summary.append(std::to_string(names)).append(names == 1 ? " name" : " names");
    }

    switch (options.Constraints) {
    case NameConstraintsChoice::None:
        break;
    case NameConstraintsChoice::UserCertificateNames:
        summary.append(kSeparator).append("constrained to the user certificate's names");
        break;
    case NameConstraintsChoice::List: {
        summary.append(kSeparator).append("constrained to");
        const char* between = " ";
        for (const std::string& line : options.PermittedNames) {
            if (const std::string_view entry = Trimmed(line); !entry.empty()) {
                summary.append(between).append(entry);
                between = ", ";
            }
        }
        break;
    }
    }
    if (!options.CrlUrl.empty()) {
        summary.append(kSeparator).append("CRL at ").append(options.CrlUrl);
    }
    if (!options.CrlBaseUrl.empty()) {
        summary.append(kSeparator).append("published at ").append(options.CrlBaseUrl);
    }
    if (!options.OcspUrl.empty()) {
        summary.append(kSeparator).append("OCSP at ").append(options.OcspUrl);
    }
    if (!options.Token.empty()) {
        summary.append(kSeparator).append("authority keys on the token '" + options.Token + "'");
    }
    return summary;
}

std::string ExtendedKeyUsage(CertificatePurpose purpose) {
    switch (purpose) {
    case CertificatePurpose::TlsServer:
        return "serverAuth";
    case CertificatePurpose::TlsClient:
        return "clientAuth";
    case CertificatePurpose::TlsServerAndClient:
        return "serverAuth, clientAuth";
    }
    return {};
}

bool IncludesClient(CertificatePurpose purpose) {
    return purpose != CertificatePurpose::TlsServer;
}

std::string RootExtendedKeyUsage(CertificatePurpose purpose) {
    return IncludesClient(purpose) ? "serverAuth, clientAuth" : "serverAuth";
}

std::string UserKeyUsage(KeyType type) {
    return type == KeyType::Rsa ? "digitalSignature, keyEncipherment" : "digitalSignature";
}

std::vector<std::string> GenerateKeyArguments(KeyType type, bool encrypted) {
    std::vector<std::string> arguments;
    switch (type) {
    case KeyType::Rsa:
        throw std::invalid_argument("RSA keys are made with genrsa");
    case KeyType::EcdsaP256:
        arguments = {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"};
        break;
    case KeyType::EcdsaP384:
        arguments = {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"};
        break;
    case KeyType::Ed25519:
        arguments = {"genpkey", "-algorithm", "ED25519"};
        break;
    }
    if (encrypted) {
        arguments.insert(arguments.end(), {"-aes256", "-pass", "stdin"});
    }
    return arguments;
}

namespace {

// Throws InputError for an address (`what`: "The CRL address") that does not start with one of
// `schemes` (named in words as `schemeWords`) with something after "//", or that holds what
// OpenSSL's configuration syntax or an extension's value would take apart (CheckCrlUrl).
void CheckAddress(std::string_view what, std::string_view url,
                  std::span<const std::string_view> schemes, std::string_view schemeWords) {
    if (url.empty()) {
        return;
    }
    const std::string noun(what);
    std::string lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto scheme = std::find_if(schemes.begin(), schemes.end(),
                                     [&](std::string_view s) { return lower.starts_with(s); });
    if (scheme == schemes.end()) {
        throw InputError(noun + " must start with " + std::string(schemeWords));
    }
    if (url.size() == scheme->size()) {
        throw InputError(noun + " names no host or file after " + std::string(*scheme));
    }
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') {
            throw InputError(noun + " must not contain a blank: write it as %20");
        }
        if (byte < 0x20 || byte == 0x7F) {
            throw InputError(noun + " must not contain a control character");
        }
        if (byte > 0x7F) {
            throw InputError(noun + " must be ASCII: write other characters "
                                    "percent-encoded (%C3%BC for \u00FC)");
        }
        // What OpenSSL's configuration syntax acts on, and the comma that separates the names
        // of crlDistributionPoints: a URL holds them percent-encoded.
        if (std::string_view("$#\\\"'`,").find(c) != std::string_view::npos) {
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", byte);
            throw InputError(noun + " must not contain \"" + c +
                             "\", which OpenSSL's configuration would take apart: write it as " +
                             encoded);
        }
    }
}

constexpr std::string_view kHttpOnly[] = {"http://"};

} // namespace

void CheckCrlUrl(std::string_view url) {
    constexpr std::string_view kSchemes[] = {"http://", "https://", "ldap://", "file://"};
    CheckAddress("The CRL address", url, kSchemes, "http://, https://, ldap:// or file://");
}

void CheckCrlBaseUrl(std::string_view url) {
    CheckAddress("The published address", url, kHttpOnly, "http://");
}

void CheckOcspUrl(std::string_view url) {
    CheckAddress("The OCSP address", url, kHttpOnly, "http://");
}

std::string AddressUnder(std::string_view base, std::string_view name) {
    std::string address(base);
    if (!address.ends_with('/')) {
        address.push_back('/');
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            address.push_back(c);
        } else if (std::string_view("-._~").find(c) != std::string_view::npos) {
            address.push_back(c);
        } else {
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", byte);
            address.append(encoded);
        }
    }
    return address;
}

void CheckCertificateOptions(const CertificateOptions& options) {
    CheckCrlUrl(options.CrlUrl);
    CheckCrlBaseUrl(options.CrlBaseUrl);
    CheckOcspUrl(options.OcspUrl);
    ParseSubjectAltNames(options.SubjectAltNames);
    ParsePermittedSubtrees(options.PermittedNames);
    PermittedSubtreesFor(options);
}

std::vector<PermittedSubtree> PermittedSubtreesFor(const CertificateOptions& options) {
    switch (options.Constraints) {
    case NameConstraintsChoice::None:
        return {};
    case NameConstraintsChoice::UserCertificateNames: {
        std::vector<PermittedSubtree> subtrees =
            SubtreesForNames(ParseSubjectAltNames(options.SubjectAltNames));
        if (subtrees.empty()) {
            throw InputError("The name constraints are to be the names of the user certificate, "
                             "but no subject alternative name is listed");
        }
        return subtrees;
    }
    case NameConstraintsChoice::List: {
        std::vector<PermittedSubtree> subtrees = ParsePermittedSubtrees(options.PermittedNames);
        if (subtrees.empty()) {
            throw InputError("The list of name constraints is empty");
        }
        return subtrees;
    }
    }
    return {};
}

} // namespace sealbright
