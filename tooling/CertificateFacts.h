#pragma once

#include "RunAndCapture.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What the TLS rules need to know of one certificate, as the OpenSSL program prints it.
struct CertificateFacts {
    std::string path; // as messages show it: "Certs/User.crt"
    std::string subject;
    std::string issuer;
    std::string commonName; // the last commonName of the subject; empty when it has none
    bool hasSubjectAltName = false;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    bool hasExtendedKeyUsage = false;
    std::vector<std::string> extendedKeyUsage; // as printed: "TLS Web Server Authentication"
    std::string keyUsage;                      // as printed: "Digital Signature, Key Encipherment"
    std::string keyAlgorithm;                  // "rsaEncryption", "id-ecPublicKey", "ED25519"
    int keyBits = 0;
    bool isCA = false;
    std::optional<int> pathLength;
    bool hasSubjectKeyIdentifier = false;
    bool hasAuthorityKeyIdentifier = false;
    std::string serialHex; // upper-case hexadecimal digits, without a sign
    bool serialNegative = false;
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;

    bool SelfIssued() const { return subject == issuer; }
    bool HasPurpose(std::string_view purpose) const; // "TLS Web Server Authentication"
};

inline constexpr std::string_view kServerAuthentication = "TLS Web Server Authentication";
inline constexpr std::string_view kClientAuthentication = "TLS Web Client Authentication";

// x509 -in <path> -noout -text -serial -startdate -enddate, the names one attribute a line.
Command CertificateFactsCommand(const std::string& path);

// Reads the output of CertificateFactsCommand. Nullopt when it lacks what every certificate has
// (a serial number, its dates, a public key).
std::optional<CertificateFacts> ParseCertificateFacts(std::string_view text,
                                                      std::string displayPath);

// "Dec 16 07:58:27 2026 GMT" as the OpenSSL program prints a time; nullopt for anything else.
std::optional<std::time_t> ParseOpenSSLTime(std::string_view text);

// Runs CertificateFactsCommand; nullopt with `error` set when the file cannot be read as a
// certificate.
std::optional<CertificateFacts> ReadCertificateFacts(const std::string& path,
                                                     const CancelToken* cancel, std::string& error);

} // namespace sealbright
