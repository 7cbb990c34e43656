#pragma once

#include "x509/CertificateFacts.h"

#include <memory>
#include <string>
#include <string_view>

namespace sealbright {

// A private key, read with libcrypto and held in memory only as long as the object lives.
class PrivateKey {
public:
    PrivateKey(PrivateKey&&) noexcept;
    PrivateKey& operator=(PrivateKey&&) noexcept;
    ~PrivateKey();

    const PublicKeyFacts& PublicKey() const { return publicKey_; }
    // Whether the certificate holds this key's public key (X509_check_private_key).
    bool Belongs(const CertificateFacts& certificate) const;

    struct Object;

private:
    friend PrivateKey OpenPrivateKey(const std::string& path, std::string_view password,
                                     std::string_view shown);
    PrivateKey(std::unique_ptr<Object> object, PublicKeyFacts publicKey);

    std::unique_ptr<Object> object_;
    PublicKeyFacts publicKey_;
};

// Opens the key of a file (PEM, encrypted or not, or unencrypted DER), read as ReadRegularFile
// reads. The password is handed to libcrypto in memory; empty means none, and an encrypted key
// is then refused (NeedsPassword) rather than asked for. Throws ReadError: NeedsPassword,
// WrongPassword, NotThatKind, and the file's own problems. The file's bytes are wiped from memory
// once read. Messages name the file as `shown`, when given.
PrivateKey OpenPrivateKey(const std::string& path, std::string_view password,
                          std::string_view shown = {});

// Why the key file `key` cannot serve as the key of `certificate` with `password`, in words, or
// the empty text when it can: it is not there ("Certs/User.key was not found: " and
// `missingAdvice`), needs a password or another one, does not read, or is the key of another
// certificate.
std::string KeyProblem(const std::string& key, std::string_view password,
                       const CertificateFacts& certificate, std::string_view missingAdvice);

} // namespace sealbright
