#include "x509/CrlReader.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "x509/LibcryptoFacts.h"
#include "x509/OpenSSLObjects.h"

#include <openssl/pem.h>

#include <algorithm>

namespace sealbright {

using CrlPtr = std::unique_ptr<X509_CRL, FreeWith<X509_CRL_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, FreeWith<ASN1_INTEGER_free>>;
using EnumeratedPtr = std::unique_ptr<ASN1_ENUMERATED, FreeWith<ASN1_ENUMERATED_free>>;
using KeyIdPtr = std::unique_ptr<AUTHORITY_KEYID, FreeWith<AUTHORITY_KEYID_free>>;

struct CrlObject {
    CrlPtr crl;
};

namespace {

// A CRL of thousands of entries stays far below it.
constexpr std::size_t kLargestCrlFile = 64 * 1024 * 1024;

int NoPassword(char*, int, int, void*) {
    return -1;
}

[[noreturn]] void Malformed(const std::string& shown, const std::string& what) {
    ForgetLibcryptoErrors();
    throw ReadError(ReadProblem::Malformed, shown + " " + what);
}

std::time_t TimeOf(const ASN1_TIME* time, const std::string& shown) {
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) {
        Malformed(shown, "has an update time that cannot be read");
    }
    return ::timegm(&parts);
}

std::string IntegerHex(const ASN1_INTEGER* integer, const std::string& shown) {
    const BignumPtr number(ASN1_INTEGER_to_BN(integer, nullptr));
    if (!number) {
        Malformed(shown, "has a number that cannot be read");
    }
    BN_set_negative(number.get(), 0);
    const CryptoMemoryPtr hex(reinterpret_cast<unsigned char*>(BN_bn2hex(number.get())));
    return hex ? std::string(reinterpret_cast<const char*>(hex.get())) : std::string();
}

// The words of OpenSSL's -crl_reason for the reasonCode values (RFC 5280 5.3.1).
std::string ReasonWord(long code) {
    switch (code) {
    case 0:
        return "unspecified";
    case 1:
        return "keyCompromise";
    case 2:
        return "CACompromise";
    case 3:
        return "affiliationChanged";
    case 4:
        return "superseded";
    case 5:
        return "cessationOfOperation";
    case 6:
        return "certificateHold";
    case 8:
        return "removeFromCRL";
    case 9:
        return "privilegeWithdrawn";
    case 10:
        return "AACompromise";
    default:
        return "reason " + std::to_string(code);
    }
}

CrlPtr Decode(std::string_view bytes) {
    InitialiseLibcrypto();
    CrlPtr crl;
    if (bytes.find("-----BEGIN ") != std::string_view::npos) {
        const BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (!bio) {
            throw std::bad_alloc();
        }
        crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, NoPassword, nullptr));
    } else {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const unsigned char* end = data;
        crl.reset(d2i_X509_CRL(nullptr, &end, static_cast<long>(bytes.size())));
        if (crl && end != data + bytes.size()) {
            crl.reset();
        }
    }
    ForgetLibcryptoErrors();
    return crl;
}

} // namespace

const RevokedEntry* CrlFacts::Find(std::string_view serialHex) const {
    const auto significant = [](std::string_view hex) {
        const std::size_t first = hex.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view("0") : hex.substr(first);
    };
    const auto found = std::find_if(revoked.begin(), revoked.end(), [&](const RevokedEntry& entry) {
        return significant(entry.serialHex) == significant(serialHex);
    });
    return found == revoked.end() ? nullptr : &*found;
}

namespace {

// What libcrypto parsed of one CRL, its PEM form included.
CrlFacts FactsOf(CrlPtr crl, const std::string& shown) {
    X509_CRL* list = crl.get();
    CrlFacts facts;
    facts.path = shown;
    facts.issuer = NameFacts(X509_CRL_get_issuer(list));
    facts.thisUpdate = TimeOf(X509_CRL_get0_lastUpdate(list), shown);
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list)) {
        facts.nextUpdate = TimeOf(next, shown);
    }
    int critical = -1;
    if (IntegerPtr number(static_cast<ASN1_INTEGER*>(
            X509_CRL_get_ext_d2i(list, NID_crl_number, &critical, nullptr)));
        number) {
        facts.crlNumberHex = IntegerHex(number.get(), shown);
    } else if (critical != -1) {
        Malformed(shown, "holds a CRL number that cannot be read");
    }
    if (KeyIdPtr keyId(static_cast<AUTHORITY_KEYID*>(
            X509_CRL_get_ext_d2i(list, NID_authority_key_identifier, &critical, nullptr)));
        keyId) {
        if (keyId->keyid != nullptr) {
            facts.authorityKeyIdentifier =
                HexOf(ASN1_STRING_get0_data(keyId->keyid),
                      static_cast<std::size_t>(ASN1_STRING_length(keyId->keyid)));
        }
    } else if (critical != -1) {
        Malformed(shown, "holds an authority key identifier that cannot be read");
    }
    STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(list);
    for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
        const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
        RevokedEntry revoked;
        revoked.serialHex = IntegerHex(X509_REVOKED_get0_serialNumber(entry), shown);
        revoked.revoked = TimeOf(X509_REVOKED_get0_revocationDate(entry), shown);
        if (EnumeratedPtr reason(static_cast<ASN1_ENUMERATED*>(
                X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr)));
            reason) {
            revoked.reason = ReasonWord(ASN1_ENUMERATED_get(reason.get()));
        } else if (critical != -1) {
            Malformed(shown, "holds a revocation reason that cannot be read");
        }
        facts.revoked.push_back(std::move(revoked));
    }
    if (const BioPtr pem(BIO_new(BIO_s_mem()));
        pem && PEM_write_bio_X509_CRL(pem.get(), list) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(pem.get(), &data);
        facts.pem.assign(data, static_cast<std::size_t>(length));
    }
    ForgetLibcryptoErrors();
    facts.object = std::make_shared<const CrlObject>(CrlObject{std::move(crl)});
    return facts;
}

} // namespace

CrlFacts ReadCrl(const std::string& path, std::string_view shownAs) {
    const std::string shown(shownAs.empty() ? DisplayPath(path) : shownAs);
    CrlPtr crl = Decode(ReadRegularFile(path, kLargestCrlFile, shown));
    if (!crl) {
        throw ReadError(ReadProblem::NotThatKind,
                        shown + " does not hold a certificate revocation list");
    }
    return FactsOf(std::move(crl), shown);
}

std::vector<CrlFacts> ReadCrls(const std::string& path, std::string_view shownAs) {
    const std::string shown(shownAs.empty() ? DisplayPath(path) : shownAs);
    const std::string bytes = ReadRegularFile(path, kLargestCrlFile, shown);
    InitialiseLibcrypto();
    const BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        throw std::bad_alloc();
    }
    std::vector<CrlFacts> crls;
    while (CrlPtr crl{PEM_read_bio_X509_CRL(bio.get(), nullptr, NoPassword, nullptr)}) {
        crls.push_back(FactsOf(std::move(crl), shown));
    }
    ForgetLibcryptoErrors();
    if (crls.empty()) {
        throw ReadError(ReadProblem::NotThatKind,
                        shown + " does not hold a certificate revocation list");
    }
    return crls;
}

bool IsCrlSignedBy(const CrlFacts& crl, const CertificateFacts& issuer) {
    if (!crl.object || !issuer.object || !SameName(crl.issuer, issuer.subject)) {
        return false;
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer.object->certificate.get());
    const bool signedBy = key != nullptr && X509_CRL_verify(crl.object->crl.get(), key) == 1;
    ForgetLibcryptoErrors();
    return signedBy;
}

} // namespace sealbright
