#include "x509/PrivateKey.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/SecretText.h"
#include "x509/LibcryptoFacts.h"
#include "x509/OpenSSLObjects.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>

namespace sealbright {

struct PrivateKey::Object {
    KeyPtr key;
};

namespace {

// Hands libcrypto the password from memory, and notes that the key asked for one.
struct PasswordSource {
    std::string_view password;
    bool asked = false;
};

int GivePassword(char* buffer, int size, int, void* source) {
    auto* from = static_cast<PasswordSource*>(source);
    from->asked = true;
    if (from->password.empty() || size <= 0 ||
        from->password.size() > static_cast<std::size_t>(size)) {
        return -1;
    }
    std::memcpy(buffer, from->password.data(), from->password.size());
    return static_cast<int>(from->password.size());
}

} // namespace

PrivateKey::PrivateKey(std::unique_ptr<Object> object, PublicKeyFacts publicKey)
    : object_(std::move(object)), publicKey_(std::move(publicKey)) {}
PrivateKey::PrivateKey(PrivateKey&&) noexcept = default;
PrivateKey& PrivateKey::operator=(PrivateKey&&) noexcept = default;
PrivateKey::~PrivateKey() = default;

bool PrivateKey::Belongs(const CertificateFacts& certificate) const {
    if (!certificate.object) {
        return false;
    }
    // The public halves compared as libcrypto compares keys, whatever their encoding.
    const bool belongs =
        X509_check_private_key(certificate.object->certificate.get(), object_->key.get()) == 1;
    ForgetLibcryptoErrors();
    return belongs;
}

PrivateKey OpenPrivateKey(const std::string& path, std::string_view password,
                          std::string_view shownAs) {
    InitialiseLibcrypto();
    const std::string shown(shownAs.empty() ? DisplayPath(path) : shownAs);
    const SecretText bytes(ReadRegularFile(path, kLargestCertificateFile, shown));
    PasswordSource source{password};
    KeyPtr key;
    if (bytes.Text().find("-----BEGIN ") != std::string::npos) {
        BioPtr bio(BIO_new_mem_buf(bytes.Text().data(), static_cast<int>(bytes.Text().size())));
        if (!bio) {
            throw std::bad_alloc();
        }
        key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, GivePassword, &source));
    } else {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.Text().data());
        const unsigned char* end = data;
        key.reset(d2i_AutoPrivateKey(nullptr, &end, static_cast<long>(bytes.Text().size())));
    }
    ForgetLibcryptoErrors();
    if (!key) {
        if (source.asked && password.empty()) {
            throw ReadError(ReadProblem::NeedsPassword,
                            shown + " is encrypted: it needs its password");
        }
        if (source.asked) {
            throw ReadError(ReadProblem::WrongPassword,
                            shown + " cannot be read with this password");
        }
        throw ReadError(ReadProblem::NotThatKind, shown + " does not hold a private key");
    }
    PublicKeyFacts publicKey = PublicKeyFactsOf(key.get());
    return PrivateKey(std::make_unique<PrivateKey::Object>(PrivateKey::Object{std::move(key)}),
                      std::move(publicKey));
}

std::string KeyProblem(const std::string& key, std::string_view password,
                       const CertificateFacts& certificate, std::string_view missingAdvice) {
    try {
        if (!OpenPrivateKey(key, password).Belongs(certificate)) {
            return DisplayPath(key) + " is not the key of " + certificate.path;
        }
    } catch (const ReadError& error) {
        switch (error.Problem()) {
        case ReadProblem::Missing:
            return DisplayPath(key) + " was not found: " + std::string(missingAdvice);
        case ReadProblem::NeedsPassword:
            return DisplayPath(key) + " cannot be read without a password: give the key password";
        case ReadProblem::WrongPassword:
            return DisplayPath(key) + " cannot be read with this password";
        default:
            return error.what();
        }
    }
    return {};
}

} // namespace sealbright
