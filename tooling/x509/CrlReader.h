#pragma once

#include "x509/CertificateFacts.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// One certificate a CRL lists as revoked.
struct RevokedEntry {
    std::string serialHex; // upper-case hexadecimal digits, as CertificateFacts::serialHex
    std::time_t revoked = 0;
    // The reasonCode entry extension as OpenSSL's -crl_reason words it ("keyCompromise"); empty
    // when the entry has none.
    std::string reason;
};

struct CrlObject; // libcrypto's CRL, for the signature check

// What Sealbright knows of a certificate revocation list, as libcrypto parsed it.
struct CrlFacts {
    std::string path; // as messages show it: "Certs/sub_CA.crl"
    DistinguishedName issuer;
    std::time_t thisUpdate = 0;
    std::optional<std::time_t> nextUpdate;
    std::optional<std::string> crlNumberHex;           // the cRLNumber extension
    std::optional<std::string> authorityKeyIdentifier; // its key identifier, hexadecimal
    std::vector<RevokedEntry> revoked;
    std::string pem; // the CRL in PEM, as libcrypto writes it
    std::shared_ptr<const CrlObject> object;

    // The entry of a serial number (as CertificateFacts holds it), or nothing.
    const RevokedEntry* Find(std::string_view serialHex) const;
};

// The CRL of a file, PEM or DER, read as ReadCertificate reads a certificate. Throws ReadError,
// whose message names the file as `shown` (or as DisplayPath shows it).
CrlFacts ReadCrl(const std::string& path, std::string_view shown = {});
// Every CRL of a PEM file, in order (a bundle for servers, "NAME.crl.pem"). Throws ReadError, as
// ReadCrl, and when the file holds none.
std::vector<CrlFacts> ReadCrls(const std::string& path, std::string_view shown = {});

// Whether the CRL is the issuer's: issued under its name, and its key verifies the signature.
bool IsCrlSignedBy(const CrlFacts& crl, const CertificateFacts& issuer);

} // namespace sealbright
