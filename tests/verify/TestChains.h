#pragma once

#include "parameters/CertParameters.h"

#include <string>
#include <utility>

namespace sealbright::test {

// The window's default values with the common name "localhost": 2048-bit keys, 365 days, the
// names "CA", "sub_CA" and "User", no password unless given.
CertParameters DefaultChainParameters(const std::string& password = "");

// Makes Certs/CA.crt, Certs/sub_CA.crt and Certs/User.crt as the chain does (the authorities
// named "localhost Root CA" and "localhost Sub CA"); a failure is a test failure.
void MakeChainWithOperations(const CertParameters& parameters);

// A certificate made by the OpenSSL program in the working folder, for a chain broken on purpose.
struct CertificateRecipe {
    CertificateRecipe(std::string file, std::string key, std::string subject,
                      std::string extensions, std::string issuer = "", std::string issuerKey = "")
        : file(std::move(file)), key(std::move(key)), subject(std::move(subject)),
          extensions(std::move(extensions)), issuer(std::move(issuer)),
          issuerKey(std::move(issuerKey)) {}
    std::string file;       // "user.crt"
    std::string key;        // the subject's key file
    std::string subject;    // "/CN=localhost"
    std::string extensions; // the lines of its extensions section
    std::string issuer;     // the issuer's certificate; empty: self-signed
    std::string issuerKey;  // the key that signs it
    std::string days = "365";
    std::string startDate; // "20200101000000Z": made by "openssl ca" with these dates
    std::string endDate;
};
void MakeCertificate(const CertificateRecipe& recipe);
// An RSA key of `bits` in `file`.
void MakeKey(const std::string& file, int bits = 2048);

} // namespace sealbright::test

namespace sealbright::test {

// The extensions of a good chain, as the operations give them.
inline constexpr const char* kRootExtensions = "basicConstraints = critical, CA:true\n"
                                               "keyUsage = critical, keyCertSign, cRLSign\n"
                                               "subjectKeyIdentifier = hash\n"
                                               "authorityKeyIdentifier = keyid:always\n";
inline constexpr const char* kSubExtensions = "basicConstraints = critical, CA:true, pathlen:0\n"
                                              "keyUsage = critical, keyCertSign, cRLSign\n"
                                              "subjectKeyIdentifier = hash\n"
                                              "authorityKeyIdentifier = keyid:always\n";
inline constexpr const char* kUserExtensions = "basicConstraints = CA:false\n"
                                               "keyUsage = digitalSignature, keyEncipherment\n"
                                               "extendedKeyUsage = serverAuth\n"
                                               "subjectKeyIdentifier = hash\n"
                                               "authorityKeyIdentifier = keyid:always\n"
                                               "subjectAltName = DNS:localhost\n";

} // namespace sealbright::test
