#pragma once

#include "x509/NameConstraints.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

enum class KeyType { Rsa, EcdsaP256, EcdsaP384, Ed25519 };
enum class CertificatePurpose { TlsServer, TlsClient, TlsServerAndClient };
enum class NameConstraintsChoice { None, UserCertificateNames, List };

// The certificate options of a working folder. The defaults are the behaviour without options:
// RSA keys of the window's size, names from the common name, TLS server certificates, a sub CA
// without name constraints.
struct CertificateOptions {
    KeyType Key = KeyType::Rsa;
    // The subject alternative names of user certificates, the lines as typed; no name at all
    // means names from the common name and the e-mail address (UserCertificateNames).
    std::vector<std::string> SubjectAltNames;
    CertificatePurpose Purpose = CertificatePurpose::TlsServer;
    NameConstraintsChoice Constraints = NameConstraintsChoice::None;
    // The permitted DNS suffixes and IP ranges for NameConstraintsChoice::List, the lines as
    // typed (ParsePermittedSubtrees).
    std::vector<std::string> PermittedNames;
    // Where clients fetch the sub CA's CRL, put into the user certificates as their
    // crlDistributionPoints; empty for none (CheckCrlUrl).
    std::string CrlUrl;
    // The label of the PKCS #11 token that makes and keeps the keys of the root and the sub CA;
    // empty: they are files, as without options.
    std::string Token;
    // The PKCS #11 module that holds the token; empty for p11-kit's list of the system's modules.
    std::string Pkcs11Module;
    // The address a web server publishes the authorities' files at (CheckCrlBaseUrl): each
    // certificate below the root gets its issuer's CRL, "<base>sub_CA.crl", as its
    // crlDistributionPoints (where CrlUrl does not name one) and its issuer's certificate in DER,
    // "<base>sub_CA.crt", as authorityInfoAccess caIssuers; empty for none.
    std::string CrlBaseUrl;
    // The address of the OCSP responders (CheckOcspUrl): each certificate below the root gets its
    // own issuer's responder, "<ocsp>sub_CA", in its authorityInfoAccess; empty for none.
    std::string OcspUrl;

    friend bool operator==(const CertificateOptions&, const CertificateOptions&) = default;
};

// Whether `path` may name the PKCS #11 module that is loaded: only an absolute path, so that the
// folder an operation runs in never decides which library runs. The one check for the options
// file, the command line and an authority's Certs/NAME.keyref.
bool IsModulePath(std::string_view path);

// "RSA", "ECDSA P-256", "ECDSA P-384", "Ed25519".
std::string KeyTypeName(KeyType type);
// "TLS server", "TLS client", "TLS server and client".
std::string PurposeName(CertificatePurpose purpose);

// The one-word names of the options file and the command line: "rsa", "p256", "p384",
// "ed25519"; "server", "client", "both"; "none", "user-names", "list".
std::string KeyTypeKeyword(KeyType type);
std::optional<KeyType> KeyTypeFromKeyword(std::string_view keyword);
std::string PurposeKeyword(CertificatePurpose purpose);
std::optional<CertificatePurpose> PurposeFromKeyword(std::string_view keyword);
std::string ConstraintsKeyword(NameConstraintsChoice choice);
std::optional<NameConstraintsChoice> ConstraintsFromKeyword(std::string_view keyword);

// The one-line summary of the options for the status bar, parts joined by " · ": the key
// ("RSA 2048" with the window's key size, "ECDSA P-256"), the purpose, the names ("names from
// the common name", "1 name", "3 names"), and the name constraints only when set
// ("constrained to the user certificate's names", "constrained to .test, 10.0.0.0/8"), and the
// CRL address when set ("CRL at http://crl.lab.test/sub_CA.crl"), the published address and the
// OCSP address when set ("published at http://pki.lab.test/", "OCSP at http://ocsp.lab.test/"),
// and the authorities' token only when set ("authority keys on the token 'rootca'").
std::string OptionsSummary(const CertificateOptions& options, std::string_view rsaKeySize);

// The user certificate's extendedKeyUsage value: "serverAuth", "clientAuth" or
// "serverAuth, clientAuth".
std::string ExtendedKeyUsage(CertificatePurpose purpose);
// Whether the purpose includes TLS clients.
bool IncludesClient(CertificatePurpose purpose);
// The root's extendedKeyUsage value: "serverAuth", and "serverAuth, clientAuth" for a purpose
// that includes clients, since a verifier holds a CA's extendedKeyUsage against the
// certificates below it (OpenSSL: "unsuitable certificate purpose").
std::string RootExtendedKeyUsage(CertificatePurpose purpose);
// The user certificate's keyUsage value: "digitalSignature, keyEncipherment" for RSA, whose
// key may carry the TLS 1.2 RSA key exchange; "digitalSignature" for ECDSA and Ed25519, which
// only sign (RFC 8813, section 3; RFC 8410, section 5).
std::string UserKeyUsage(KeyType type);

// The arguments of the OpenSSL program that make a private key of a type other than RSA (RSA
// keeps its "genrsa" command), from the sub-command on, without the program's path and without
// "-out", which the command builder adds:
//   genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 (or P-384)
//   genpkey -algorithm ED25519
// followed by "-aes256 -pass stdin" when the key is encrypted: the password then goes on
// standard input. Throws std::invalid_argument for KeyType::Rsa.
std::vector<std::string> GenerateKeyArguments(KeyType type, bool encrypted);

// Throws InputError, saying why in words, for a CRL address that is not one URL of the schemes
// http, https, ldap or file with something after "//", or that holds what a URL never holds
// unencoded and OpenSSL's configuration syntax or the extension's value would take apart: a
// blank, a control or non-ASCII character, "$", "#", "\", a quote or a comma. The empty address
// is none.
void CheckCrlUrl(std::string_view url);
// The same for the published address and the OCSP address, which take http:// alone: clients
// fetch CRLs, issuers' certificates and OCSP answers over plain HTTP (RFC 5280 4.2.1.13 and
// 4.2.2.1, RFC 6960 A.1), and one that checks revocation before it trusts an https:// address
// would need the answer to fetch it.
void CheckCrlBaseUrl(std::string_view url);
void CheckOcspUrl(std::string_view url);

// The address of the file `name` under the address `base`: "http://pki.lab.test/" and "sub_CA.crl"
// give "http://pki.lab.test/sub_CA.crl" (a "/" between them when the base lacks one), the name
// percent-encoded where it holds more than letters, digits and "-._~" (RFC 3986 2.3).
std::string AddressUnder(std::string_view base, std::string_view name);

// Throws InputError for the first line of the subject alternative names or of the permitted
// names (whatever the choice) that cannot be used, and for name constraints that would be empty.
void CheckCertificateOptions(const CertificateOptions& options);

// The subtrees the options put into the sub CA's certificate: none; the subject alternative
// names as typed (SubtreesForNames); or the typed list (ParsePermittedSubtrees). Throws
// InputError for a line that is no name or entry, and for a choice that would give an empty
// extension, which RFC 5280 forbids.
std::vector<PermittedSubtree> PermittedSubtreesFor(const CertificateOptions& options);

} // namespace sealbright
