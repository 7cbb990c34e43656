#pragma once

#include "parameters/CertParameters.h"
#include "x509/CertificateFacts.h"
#include "x509/SubjectAltName.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// Which request configuration an operation writes. The root variant holds the root's extension
// lines in "[v3_req]"; the plain variants leave "[v3_req]" empty and add, after it, the section
// of extensions that the signing command puts into the certificate.
enum class RequestVariant { Root, SubordinateCA, UserCertificate };

inline constexpr std::string_view kSubordinateCAExtensions = "v3_sub_ca";
inline constexpr std::string_view kUserCertificateExtensions = "v3_user";
// A renewal's section: the key identifiers, made afresh, are the only extensions that are not
// taken over from the old certificate.
inline constexpr std::string_view kRenewalExtensions = "renewal";

// A subject value as OpenSSL's configuration syntax reads it back unchanged: written as it is
// when it holds nothing the syntax acts on, otherwise in double quotes with '"' and '\' escaped
// ('#' starts a comment, '$' a variable, quotes - '"', '\'' and '`' - and backslashes are taken
// apart, blanks at either end are dropped). Throws InputError for a value with a line break, which
// would end the line.
std::string ConfigurationValue(std::string_view field, std::string_view value);

// The root's keyUsage value: for RSA "keyEncipherment, dataEncipherment, digitalSignature,
// cRLSign, keyCertSign"; for the keys that only sign "digitalSignature, keyCertSign, cRLSign".
std::string RootKeyUsage(KeyType type);

// The subject that the configuration gives a request, attribute by attribute as req makes it
// (the fields that are filled, in the order of the configuration).
std::vector<NameAttribute> SubjectAttributes(const CertParameters& parameters);

// The whole text of "openssl.cfg", one "\n" behind every line. A certificate below the root gets
// the addresses of its issuer `issuer` (CertificateOptions::CrlBaseUrl, OcspUrl; empty: the
// parameters' CAName for the sub CA, SubCAName for a user certificate).
std::string RequestConfigurationText(const CertParameters& parameters, RequestVariant variant,
                                     std::string_view issuer = {});

// The text of "openssl.cfg" for a certificate signed from a request made elsewhere: no request
// section, only the section of extensions that the signing command puts into the certificate, as
// Sealbright's own certificates of `variant` get them (SubordinateCA: the sub CA's, with the
// options' name constraints; UserCertificate: a user certificate's, with the options' purpose, the
// keyUsage of options.Key and `names` as its subjectAltName), with the addresses of the issuer
// `issuer` (none when empty).
std::string SigningConfigurationText(const CertificateOptions& options, RequestVariant variant,
                                     const std::vector<AltName>& names,
                                     std::string_view issuer = {});

// The request configuration of a renewal: the kRenewalExtensions section with the key
// identifiers.
std::string RenewalConfigurationText();

} // namespace sealbright
