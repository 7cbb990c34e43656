#include "x509/Pkcs12Reader.h"

#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/SecretText.h"
#include "x509/LibcryptoFacts.h"
#include "x509/OpenSSLObjects.h"

#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>

#include <algorithm>

namespace sealbright {
namespace {

constexpr std::size_t kLargestPkcs12File = 16 * 1024 * 1024;

std::string AlgorithmName(const X509_ALGOR* algorithm) {
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    return nid == NID_undef ? std::string("unknown") : std::string(OBJ_nid2sn(nid));
}

std::string FingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return X509_digest(certificate, EVP_sha256(), digest, &length) == 1 ? HexOf(digest, length)
                                                                        : std::string();
}

void FreePkcs7Stack(STACK_OF(PKCS7) * parts) noexcept {
    sk_PKCS7_pop_free(parts, PKCS7_free);
}
void FreeBagStack(STACK_OF(PKCS12_SAFEBAG) * bags) noexcept {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using Pkcs7StackPtr = std::unique_ptr<STACK_OF(PKCS7), FreeWith<FreePkcs7Stack>>;
using BagStackPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), FreeWith<FreeBagStack>>;

// The protection of every encrypted part: the encrypted safes and the shrouded key bags.
std::vector<std::string> Encryptions(PKCS12* p12, std::string_view password) {
    std::vector<std::string> encryptions;
    const Pkcs7StackPtr parts(PKCS12_unpack_authsafes(p12));
    for (int i = 0; parts && i < sk_PKCS7_num(parts.get()); ++i) {
        PKCS7* part = sk_PKCS7_value(parts.get(), i);
        BagStackPtr bags;
        switch (OBJ_obj2nid(part->type)) {
        case NID_pkcs7_data:
            bags.reset(PKCS12_unpack_p7data(part));
            break;
        case NID_pkcs7_encrypted:
            encryptions.push_back(AlgorithmName(part->d.encrypted->enc_data->algorithm));
            bags.reset(
                PKCS12_unpack_p7encdata(part, password.data(), static_cast<int>(password.size())));
            break;
        default:
            break;
        }
        for (int j = 0; bags && j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                encryptions.push_back(AlgorithmName(algorithm));
            }
        }
    }
    return encryptions;
}

std::string DerOf(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) {
        throw std::bad_alloc();
    }
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// The providers loaded for the rest of the process, unloaded when it ends.
class LoadedProviders {
public:
    LoadedProviders()
        : default_(OSSL_PROVIDER_load(nullptr, "default")),
          legacy_(OSSL_PROVIDER_load(nullptr, "legacy")) {
        ForgetLibcryptoErrors();
    }
    ~LoadedProviders() {
        if (legacy_ != nullptr) {
            OSSL_PROVIDER_unload(legacy_);
        }
        if (default_ != nullptr) {
            OSSL_PROVIDER_unload(default_);
        }
    }
    LoadedProviders(const LoadedProviders&) = delete;
    LoadedProviders& operator=(const LoadedProviders&) = delete;

    bool Loaded() const { return default_ != nullptr && legacy_ != nullptr; }

private:
    OSSL_PROVIDER* default_;
    OSSL_PROVIDER* legacy_;
};

// RC2, which older PKCS #12 files are protected with, lives in the legacy provider; loading a
// provider by name turns off the implicit default one, so both are loaded, once.
bool LoadLegacyProvider() {
    static const LoadedProviders providers;
    return providers.Loaded();
}

} // namespace

bool Pkcs12Facts::Legacy() const {
    return std::any_of(encryptions.begin(), encryptions.end(),
                       [](const std::string& name) { return name != "PBES2"; });
}

Pkcs12Facts ReadPkcs12(const std::string& path, std::string_view password,
                       std::string_view shownAs) {
    InitialiseLibcrypto();
    const std::string shown(shownAs);
    const std::string bytes = ReadRegularFile(path, kLargestPkcs12File, shown);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const Pkcs12Ptr p12(d2i_PKCS12(nullptr, &data, static_cast<long>(bytes.size())));
    if (!p12) {
        ForgetLibcryptoErrors();
        throw ReadError(ReadProblem::NotThatKind, shown + " is not a PKCS #12 file");
    }
    const SecretText secret{std::string(password)}; // libcrypto wants it NUL-terminated
    const std::string& pass = secret.Text();
    if (PKCS12_verify_mac(p12.get(), pass.c_str(), static_cast<int>(pass.size())) != 1) {
        ForgetLibcryptoErrors();
        throw ReadError(ReadProblem::WrongPassword,
                        shown + " does not open with the export password");
    }
    Pkcs12Facts facts;
    const X509_ALGOR* mac = nullptr;
    PKCS12_get0_mac(nullptr, &mac, nullptr, nullptr, p12.get());
    if (mac != nullptr) {
        // The digest's long name: "sha1", "sha256".
        const ASN1_OBJECT* digest = nullptr;
        X509_ALGOR_get0(&digest, nullptr, nullptr, mac);
        facts.macAlgorithm = OBJ_nid2ln(OBJ_obj2nid(digest));
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    bool parsed = PKCS12_parse(p12.get(), pass.c_str(), &key, &certificate, &others) == 1;
    if (!parsed) {
        ForgetLibcryptoErrors();
        parsed = LoadLegacyProvider() &&
                 PKCS12_parse(p12.get(), pass.c_str(), &key, &certificate, &others) == 1;
    }
    if (!parsed) {
        ForgetLibcryptoErrors();
        throw ReadError(ReadProblem::Malformed, shown + " cannot be unpacked");
    }
    const KeyPtr ownedKey(key);
    const X509Ptr ownedCertificate(certificate);
    const CertificateStackPtr ownedOthers(others);
    if (!key || !certificate) {
        throw ReadError(ReadProblem::Malformed, shown + " lacks the key or its certificate");
    }
    facts.key = PublicKeyFactsOf(key);
    facts.keyBelongs = X509_check_private_key(certificate, key) == 1;
    facts.certificateFingerprint = FingerprintOf(certificate);
    facts.certificateDer = DerOf(certificate);
    for (int i = 0; others && i < sk_X509_num(others); ++i) {
        facts.otherFingerprints.push_back(FingerprintOf(sk_X509_value(others, i)));
        facts.otherDers.push_back(DerOf(sk_X509_value(others, i)));
    }
    facts.encryptions = Encryptions(p12.get(), pass);
    ForgetLibcryptoErrors();
    return facts;
}

} // namespace sealbright
