#include "openssl/RequestConfiguration.h"

#include "base/InputError.h"
#include "x509/NameConstraints.h"
#include "x509/SubjectAltName.h"

#include <initializer_list>

namespace sealbright {
namespace {

bool NeedsQuotes(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // OpenSSL's configuration syntax takes '"', '\'' and '`' alike as quotes.
    return blank(value.front()) || blank(value.back()) ||
           value.find_first_of("#$\\\"'`") != std::string_view::npos;
}

void AddSubjectLine(std::string& text, std::string_view key, std::string_view field,
                    std::string_view value) {
    if (!value.empty()) {
        text.append(key).append(" = ").append(ConfigurationValue(field, value)).append("\n");
    }
}

void AddLines(std::string& text, std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
        text.append(line).append("\n");
    }
}

// Where a certificate signed by the authority `issuer` says that clients find its issuer's CRL,
// its issuer's certificate and its issuer's OCSP responder: `crlUrl` (a user certificate's
// --crl-url) or else the issuer's CRL under the published address; caIssuers, the issuer's
// certificate in DER there (RFC 5280 4.2.2.1: "DER encoded"); the responder of that one issuer,
// since one responder answers for one authority's record.
void AddIssuerAddresses(std::string& text, const CertificateOptions& options,
                        std::string_view issuer, const std::string& crlUrl) {
    // Checked to hold nothing the syntax acts on, so that they are written as they are.
    CheckCrlUrl(crlUrl);
    CheckCrlBaseUrl(options.CrlBaseUrl);
    CheckOcspUrl(options.OcspUrl);
    const bool published = !options.CrlBaseUrl.empty() && !issuer.empty();
    if (!crlUrl.empty()) {
        text.append("crlDistributionPoints = URI:").append(crlUrl).append("\n");
    } else if (published) {
        text.append("crlDistributionPoints = URI:")
            .append(AddressUnder(options.CrlBaseUrl, std::string(issuer) + ".crl"))
            .append("\n");
    }
    std::string access;
    if (!options.OcspUrl.empty() && !issuer.empty()) {
        access = "OCSP;URI:" + AddressUnder(options.OcspUrl, issuer);
    }
    if (published) {
        access += (access.empty() ? "" : ", ") + std::string("caIssuers;URI:") +
                  AddressUnder(options.CrlBaseUrl, std::string(issuer) + ".crt");
    }
    if (!access.empty()) {
        text.append("authorityInfoAccess = ").append(access).append("\n");
    }
}

// The section of the subordinate authority's extensions, with the name constraints of the
// options and the addresses of its issuer `issuer`.
void AddSubordinateCAExtensions(std::string& text, const CertificateOptions& options,
                                std::string_view issuer) {
    text.append("[").append(kSubordinateCAExtensions).append("]\n");
    AddLines(text, {"basicConstraints = critical, CA:true, pathlen:0",
                    "keyUsage = critical, keyCertSign, cRLSign, digitalSignature",
                    "subjectKeyIdentifier = hash", "authorityKeyIdentifier = keyid:always"});
    const NameSubtrees subtrees = SubCASubtrees(PermittedSubtreesFor(options));
    if (const std::string constraints = NameConstraintsValue(subtrees.permitted, subtrees.excluded);
        !constraints.empty()) {
        text.append("nameConstraints = ").append(constraints).append("\n");
    }
    AddIssuerAddresses(text, options, issuer, {});
}

// The section of a user certificate's extensions, with `names` as its subjectAltName value
// (none when empty) and the addresses of its issuer `issuer`.
void AddUserCertificateExtensions(std::string& text, const CertificateOptions& options,
                                  const std::string& names, std::string_view issuer) {
    text.append("[").append(kUserCertificateExtensions).append("]\n");
    AddLines(text, {"basicConstraints = CA:false", "keyUsage = " + UserKeyUsage(options.Key),
                    "extendedKeyUsage = " + ExtendedKeyUsage(options.Purpose),
                    "subjectKeyIdentifier = hash", "authorityKeyIdentifier = keyid:always"});
    if (!names.empty()) {
        text.append("subjectAltName = ").append(names).append("\n");
    }
    AddIssuerAddresses(text, options, issuer, options.CrlUrl);
}

} // namespace

std::string ConfigurationValue(std::string_view field, std::string_view value) {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        throw InputError("The " + std::string(field) + " must not contain a line break");
    }
    if (!NeedsQuotes(value)) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string RootKeyUsage(KeyType type) {
    // An ECDSA or Ed25519 key only signs: keyEncipherment and dataEncipherment have no meaning
    // for it (RFC 8813 3, RFC 8410 5), and verifiers flag them.
    return type == KeyType::Rsa
               ? "keyEncipherment, dataEncipherment, digitalSignature, cRLSign, keyCertSign"
               : "digitalSignature, keyCertSign, cRLSign";
}

std::vector<NameAttribute> SubjectAttributes(const CertParameters& parameters) {
    std::vector<NameAttribute> attributes;
    for (const auto& [type, value] :
         {std::pair{"C", &parameters.Country}, std::pair{"ST", &parameters.State},
          std::pair{"L", &parameters.Location}, std::pair{"O", &parameters.Organisation},
          std::pair{"OU", &parameters.OrganisationalUnit}, std::pair{"CN", &parameters.CommonName},
          std::pair{"emailAddress", &parameters.EmailAddress}}) {
        if (!value->empty()) {
            attributes.push_back({type, *value});
        }
    }
    return attributes;
}

std::string RequestConfigurationText(const CertParameters& parameters, RequestVariant variant,
                                     std::string_view issuer) {
    if (issuer.empty()) {
        issuer =
            variant == RequestVariant::SubordinateCA ? parameters.CAName : parameters.SubCAName;
    }
    const CertificateOptions& options = parameters.Options;
    std::string text;
    AddLines(text, {"[req]", "distinguished_name = req_distinguished_name",
                    "req_extensions = v3_req", "prompt = no", "[req_distinguished_name]"});
    AddSubjectLine(text, "C", "Country", parameters.Country);
    AddSubjectLine(text, "ST", "State", parameters.State);
    AddSubjectLine(text, "L", "Location", parameters.Location);
    AddSubjectLine(text, "O", "Organisation", parameters.Organisation);
    AddSubjectLine(text, "OU", "Organisational Unit", parameters.OrganisationalUnit);
    AddSubjectLine(text, "CN", "Common Name", parameters.CommonName);
    AddSubjectLine(text, "emailAddress", "Email Address", parameters.EmailAddress);
    AddLines(text, {"[v3_req]"});
    switch (variant) {
    case RequestVariant::Root:
        AddLines(text,
                 {"keyUsage = " + RootKeyUsage(options.Key),
                  "extendedKeyUsage = " + RootExtendedKeyUsage(options.Purpose),
                  "subjectKeyIdentifier = hash", "authorityKeyIdentifier = keyid:always,issuer",
                  "basicConstraints = critical, CA:true"});
        break;
    case RequestVariant::SubordinateCA:
        AddSubordinateCAExtensions(text, options, issuer);
        break;
    case RequestVariant::UserCertificate:
        AddUserCertificateExtensions(text, options,
                                     UserSubjectAltName(options.SubjectAltNames,
                                                        parameters.CommonName,
                                                        parameters.EmailAddress),
                                     issuer);
        break;
    }
    return text;
}

std::string SigningConfigurationText(const CertificateOptions& options, RequestVariant variant,
                                     const std::vector<AltName>& names, std::string_view issuer) {
    std::string text;
    if (variant == RequestVariant::SubordinateCA) {
        AddSubordinateCAExtensions(text, options, issuer);
    } else {
        AddUserCertificateExtensions(text, options, SubjectAltNameValue(names), issuer);
    }
    return text;
}

std::string RenewalConfigurationText() {
    // The subject key identifier first: the authority key identifier of a root is its own.
    return "[" + std::string(kRenewalExtensions) +
           "]\n"
           "subjectKeyIdentifier = hash\n"
           "authorityKeyIdentifier = keyid:always\n";
}

} // namespace sealbright
