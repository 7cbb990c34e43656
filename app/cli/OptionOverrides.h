#pragma once

#include "parameters/CertificateOptions.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sealbright::cli {

// A value that is none of an option's keywords; what() lists those it takes ("server, client or
// both"), and the parser puts the option and the value around them.
class KeywordError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The certificate options given on the command line. Each one given replaces that option of
// the working folder's "sealbright.ini"; the others keep the file's value.
struct OptionOverrides {
    std::optional<KeyType> key;
    std::optional<std::vector<std::string>> subjectAltNames; // --san, in order
    std::optional<CertificatePurpose> purpose;
    std::optional<NameConstraintsChoice> constraints;
    std::vector<std::string> permittedNames; // --permit, in order
    std::optional<std::string> crlUrl;       // --crl-url
    std::optional<std::string> crlBaseUrl;   // --crl-base-url
    std::optional<std::string> ocspUrl;      // --ocsp-url
    std::optional<std::string> token;        // --token; empty: the keys in files
    std::optional<std::string> module;       // --pkcs11-module

    // --key-type and --purpose; throw KeywordError for a value that is no keyword.
    void SetKeyType(const std::string& keyword);
    void SetPurpose(const std::string& keyword);
    // --san.
    void AddSubjectAltName(const std::string& name);
    // --permit and --permit-user-names; throw std::invalid_argument with the usage message when
    // both are given.
    void AddPermittedName(const std::string& name);
    void PermitUserCertificateNames();
    // --crl-url; throws std::invalid_argument with the reason for an address that cannot be used.
    void SetCrlUrl(const std::string& url);
    // --crl-base-url and --ocsp-url, the same way.
    void SetCrlBaseUrl(const std::string& url);
    void SetOcspUrl(const std::string& url);
    // --token and --pkcs11-module; the module must be an absolute path (std::invalid_argument).
    void SetToken(const std::string& label);
    void SetModule(const std::string& path);

    // The options of the file with these in their place.
    CertificateOptions Over(CertificateOptions options) const;
};

} // namespace sealbright::cli
