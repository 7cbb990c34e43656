#pragma once

#include "x509/CertificateFacts.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What a PKCS #12 file holds, opened with its password.
struct Pkcs12Facts {
    std::string certificateFingerprint;         // SHA-256 of the certificate that goes with the key
    std::vector<std::string> otherFingerprints; // of the other certificates (the issuers), in order
    PublicKeyFacts key;
    bool keyBelongs = false;  // the key is the certificate's
    std::string macAlgorithm; // the MAC's digest: "sha1", "sha256"
    // How each encrypted part is protected, by OpenSSL's short names: "PBE-SHA1-3DES", "PBES2".
    std::vector<std::string> encryptions;
    // The certificates in DER, as the file holds them: the key's, then the others in order.
    std::string certificateDer;
    std::vector<std::string> otherDers;
    // Whether a part is protected the older way (RC2, 3DES: no PBES2), which the OpenSSL program
    // opens only with its legacy provider ("-legacy").
    bool Legacy() const;
};

// Opens a PKCS #12 file with libcrypto (read as ReadRegularFile reads), checking its MAC with
// the password. A file whose parts need the legacy provider (RC2) is opened with it loaded
// beside the default one. Throws ReadError: WrongPassword, NotThatKind, Malformed, and the file's
// own problems; messages name the file as `shown`.
Pkcs12Facts ReadPkcs12(const std::string& path, std::string_view password, std::string_view shown);

} // namespace sealbright
