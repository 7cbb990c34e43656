#include "x509/CertificateReader.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "x509/LibcryptoFacts.h"
#include "x509/OpenSSLObjects.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <algorithm>

namespace sealbright {

namespace {

// Never asks: a certificate or request has no password, and libcrypto's own callback would read
// one from the terminal.
int NoPassword(char*, int, int, void*) {
    return -1;
}

BioPtr MemoryBio(std::string_view bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        throw std::bad_alloc();
    }
    return bio;
}

[[noreturn]] void Malformed(const std::string& shown, const std::string& what) {
    ForgetLibcryptoErrors();
    throw ReadError(ReadProblem::Malformed, shown + " " + what);
}

// The extension of `nid`, decoded; nullptr when the certificate lacks it. Refuses one that is
// there more than once (RFC 5280 4.2) or that does not decode.
template <typename Extension>
Extension* ExtensionOf(const X509* certificate, int nid, int& critical, const std::string& shown) {
    void* decoded = X509_get_ext_d2i(certificate, nid, &critical, nullptr);
    if (decoded == nullptr && critical == -2) {
        Malformed(shown, std::string("holds the extension ") + OBJ_nid2sn(nid) + " more than once");
    }
    if (decoded == nullptr && critical >= 0) {
        Malformed(shown,
                  std::string("holds an extension ") + OBJ_nid2sn(nid) + " that cannot be read");
    }
    return static_cast<Extension*>(decoded);
}

std::string OctetsHex(const ASN1_OCTET_STRING* octets) {
    return HexOf(ASN1_STRING_get0_data(octets),
                 static_cast<std::size_t>(ASN1_STRING_length(octets)));
}

std::time_t TimeOf(const ASN1_TIME* time, const std::string& shown) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        Malformed(shown, "has a validity time that cannot be read");
    }
    return ::timegm(&parts);
}

CertificateFacts FactsOf(X509Ptr certificate, const std::string& shown) {
    X509* x509 = certificate.get();
    CertificateFacts facts;
    facts.path = shown;
    facts.subject = NameFacts(X509_get_subject_name(x509));
    facts.issuer = NameFacts(X509_get_issuer_name(x509));

    const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509), nullptr));
    if (!serial) {
        Malformed(shown, "has a serial number that cannot be read");
    }
    facts.serialNegative = BN_is_negative(serial.get()) != 0;
    BN_set_negative(serial.get(), 0);
    if (char* hex = BN_bn2hex(serial.get())) {
        facts.serialHex = hex;
        OPENSSL_free(hex);
    }
    facts.notBefore = TimeOf(X509_get0_notBefore(x509), shown);
    facts.notAfter = TimeOf(X509_get0_notAfter(x509), shown);

    const EVP_PKEY* key = X509_get0_pubkey(x509);
    if (key == nullptr) {
        Malformed(shown, "has a public key that cannot be read");
    }
    facts.key = PublicKeyFactsOf(key, X509_get_X509_PUBKEY(x509));
    facts.signatureAlgorithm = OBJ_nid2sn(X509_get_signature_nid(x509));

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (X509_digest(x509, Sha256(), digest, &digestLength) != 1) {
        Malformed(shown, "cannot be hashed");
    }
    facts.fingerprint = HexOf(digest, digestLength);

    int critical = -1;
    if (const ASN1_OCTET_STRING* id = X509_get0_subject_key_id(x509)) {
        facts.subjectKeyIdentifier = OctetsHex(id);
    }
    if (const ASN1_OCTET_STRING* id = X509_get0_authority_key_id(x509)) {
        facts.authorityKeyIdentifier = OctetsHex(id);
    }
    if (BasicConstraintsPtr constraints(
            ExtensionOf<BASIC_CONSTRAINTS>(x509, NID_basic_constraints, critical, shown));
        constraints) {
        facts.basicConstraints = BasicConstraintsOf(constraints.get(), critical);
    }
    if (BitStringPtr usage(ExtensionOf<ASN1_BIT_STRING>(x509, NID_key_usage, critical, shown));
        usage) {
        KeyUsageFacts bits;
        bits.critical = critical == 1;
        for (unsigned bit = 0; bit <= static_cast<unsigned>(KeyUsage::DecipherOnly); ++bit) {
            if (ASN1_BIT_STRING_get_bit(usage.get(), static_cast<int>(bit)) != 0) {
                bits.bits |= 1u << bit;
            }
        }
        facts.keyUsage = bits;
    }
    if (ExtendedKeyUsagePtr usage(
            ExtensionOf<EXTENDED_KEY_USAGE>(x509, NID_ext_key_usage, critical, shown));
        usage) {
        ExtendedKeyUsageFacts purposes;
        purposes.critical = critical == 1;
        for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i) {
            char dotted[128] = {};
            OBJ_obj2txt(dotted, sizeof dotted, sk_ASN1_OBJECT_value(usage.get(), i), 1);
            purposes.purposes.emplace_back(dotted);
        }
        facts.extendedKeyUsage = std::move(purposes);
    }
    if (GeneralNamesPtr names(
            ExtensionOf<GENERAL_NAMES>(x509, NID_subject_alt_name, critical, shown));
        names) {
        facts.subjectAltNames = GeneralNamesOf(names.get());
    }
    if (NameConstraintsPtr constraints(
            ExtensionOf<NAME_CONSTRAINTS>(x509, NID_name_constraints, critical, shown));
        constraints) {
        NameConstraintsFacts subtrees;
        subtrees.critical = critical == 1;
        for (auto [stack, into] : {std::pair{constraints->permittedSubtrees, &subtrees.permitted},
                                   std::pair{constraints->excludedSubtrees, &subtrees.excluded}}) {
            GENERAL_NAMES* bases = sk_GENERAL_NAME_new_null();
            for (int i = 0; i < sk_GENERAL_SUBTREE_num(stack); ++i) {
                sk_GENERAL_NAME_push(bases, sk_GENERAL_SUBTREE_value(stack, i)->base);
            }
            *into = GeneralNamesOf(bases, true);
            sk_GENERAL_NAME_free(bases); // the names themselves belong to the extension
        }
        facts.nameConstraints = std::move(subtrees);
    }
    facts.ocspNoCheck = X509_get_ext_by_NID(x509, NID_id_pkix_OCSP_noCheck, -1) >= 0;
    if (DistributionPointsPtr points(
            ExtensionOf<CRL_DIST_POINTS>(x509, NID_crl_distribution_points, critical, shown));
        points) {
        for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
            const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
            if (point->distpoint != nullptr && point->distpoint->type == 0) {
                const GeneralNames names = GeneralNamesOf(point->distpoint->name.fullname);
                facts.crlDistributionPoints.insert(facts.crlDistributionPoints.end(),
                                                   names.uri.begin(), names.uri.end());
            }
        }
    }
    if (InfoAccessPtr access(
            ExtensionOf<AUTHORITY_INFO_ACCESS>(x509, NID_info_access, critical, shown));
        access) {
        for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
            const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
            GENERAL_NAMES* one = sk_GENERAL_NAME_new_null();
            sk_GENERAL_NAME_push(one, description->location);
            const GeneralNames names = GeneralNamesOf(one);
            sk_GENERAL_NAME_free(one); // the name itself belongs to the extension
            const int method = OBJ_obj2nid(description->method);
            std::vector<std::string>* into = method == NID_ad_ca_issuers ? &facts.caIssuers
                                             : method == NID_ad_OCSP     ? &facts.ocspResponders
                                                                         : nullptr;
            if (into != nullptr) {
                into->insert(into->end(), names.uri.begin(), names.uri.end());
            }
        }
    }
    // Anything else libcrypto could not make sense of, so that no check runs on half a reading.
    if ((X509_get_extension_flags(x509) & EXFLAG_INVALID) != 0) {
        Malformed(shown, "holds an extension that cannot be read");
    }

    facts.selfIssued = X509_NAME_cmp(X509_get_subject_name(x509), X509_get_issuer_name(x509)) == 0;
    facts.selfSigned = facts.selfIssued && X509_verify(x509, const_cast<EVP_PKEY*>(key)) == 1;

    const BioPtr pem(BIO_new(BIO_s_mem()));
    if (pem && PEM_write_bio_X509(pem.get(), x509) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(pem.get(), &data);
        facts.pem.assign(data, static_cast<std::size_t>(length));
    }
    ForgetLibcryptoErrors();
    facts.object =
        std::make_shared<const CertificateObject>(CertificateObject{std::move(certificate)});
    return facts;
}

bool LooksLikePem(std::string_view bytes) {
    return bytes.find("-----BEGIN ") != std::string_view::npos;
}

X509Ptr DecodeDerCertificate(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = data;
    X509Ptr certificate(d2i_X509(nullptr, &end, static_cast<long>(bytes.size())));
    if (certificate && end != data + bytes.size()) {
        certificate.reset(); // more than one certificate's bytes: not a DER certificate file
    }
    return certificate;
}

std::vector<X509Ptr> DecodeCertificates(std::string_view bytes, bool all) {
    InitialiseLibcrypto();
    std::vector<X509Ptr> certificates;
    if (LooksLikePem(bytes)) {
        const BioPtr bio = MemoryBio(bytes);
        while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, NoPassword, nullptr)) {
            certificates.emplace_back(certificate);
            if (!all) {
                break;
            }
        }
    } else if (X509Ptr certificate = DecodeDerCertificate(bytes)) {
        certificates.push_back(std::move(certificate));
    }
    ForgetLibcryptoErrors();
    return certificates;
}

std::vector<CertificateFacts> Certificates(std::string_view bytes, const std::string& shown,
                                           bool all) {
    std::vector<X509Ptr> decoded = DecodeCertificates(bytes, all);
    if (decoded.empty()) {
        throw ReadError(ReadProblem::NotThatKind, shown + " does not hold a certificate");
    }
    std::vector<CertificateFacts> facts;
    for (X509Ptr& certificate : decoded) {
        facts.push_back(FactsOf(std::move(certificate), shown));
    }
    return facts;
}

} // namespace

CertificateFacts ParseCertificate(std::string_view bytes, const std::string& shown) {
    return std::move(Certificates(bytes, shown, false).front());
}

std::vector<CertificateFacts> ParseCertificates(std::string_view bytes, const std::string& shown) {
    return Certificates(bytes, shown, true);
}

namespace {

std::string ShownAs(const std::string& path, std::string_view shown) {
    return std::string(shown.empty() ? DisplayPath(path) : shown);
}

} // namespace

CertificateFacts ReadCertificate(const std::string& path, std::string_view shownAs) {
    const std::string shown = ShownAs(path, shownAs);
    return ParseCertificate(ReadRegularFile(path, kLargestCertificateFile, shown), shown);
}

std::vector<CertificateFacts> ReadCertificates(const std::string& path, std::string_view shownAs) {
    const std::string shown = ShownAs(path, shownAs);
    return ParseCertificates(ReadRegularFile(path, kLargestCertificateFile, shown), shown);
}

RequestFacts ReadRequest(const std::string& path, std::string_view shownAs) {
    InitialiseLibcrypto();
    const std::string shown = ShownAs(path, shownAs);
    const std::string bytes = ReadRegularFile(path, kLargestCertificateFile, shown);
    X509RequestPtr request;
    if (LooksLikePem(bytes)) {
        const BioPtr bio = MemoryBio(bytes);
        request.reset(PEM_read_bio_X509_REQ(bio.get(), nullptr, NoPassword, nullptr));
    } else {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const unsigned char* end = data;
        request.reset(d2i_X509_REQ(nullptr, &end, static_cast<long>(bytes.size())));
        if (request && end != data + bytes.size()) {
            request.reset();
        }
    }
    if (!request) {
        ForgetLibcryptoErrors();
        throw ReadError(ReadProblem::NotThatKind, shown + " does not hold a certificate request");
    }
    RequestFacts facts;
    facts.path = shown;
    facts.subject = NameFacts(X509_REQ_get_subject_name(request.get()));
    EVP_PKEY* key = X509_REQ_get0_pubkey(request.get());
    if (key == nullptr) {
        Malformed(shown, "has a public key that cannot be read");
    }
    facts.key = PublicKeyFactsOf(key, X509_REQ_get_X509_PUBKEY(request.get()));
    facts.signatureValid = X509_REQ_verify(request.get(), key) == 1;
    if (const ExtensionStackPtr extensions(X509_REQ_get_extensions(request.get())); extensions) {
        int critical = -1;
        if (GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
                X509V3_get_d2i(extensions.get(), NID_subject_alt_name, &critical, nullptr)));
            names) {
            facts.subjectAltNames = GeneralNamesOf(names.get());
        }
        if (BasicConstraintsPtr constraints(static_cast<BASIC_CONSTRAINTS*>(
                X509V3_get_d2i(extensions.get(), NID_basic_constraints, &critical, nullptr)));
            constraints) {
            facts.basicConstraints = BasicConstraintsOf(constraints.get(), critical);
        }
    }
    const BioPtr pem(BIO_new(BIO_s_mem()));
    if (pem && PEM_write_bio_X509_REQ(pem.get(), request.get()) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(pem.get(), &data);
        facts.pem.assign(data, static_cast<std::size_t>(length));
    }
    ForgetLibcryptoErrors();
    return facts;
}

bool IsSignedBy(const CertificateFacts& certificate, const CertificateFacts& issuer) {
    if (!certificate.object || !issuer.object) {
        return false;
    }
    EVP_PKEY* key = X509_get0_pubkey(issuer.object->certificate.get());
    const bool signedBy =
        key != nullptr && X509_verify(certificate.object->certificate.get(), key) == 1;
    ForgetLibcryptoErrors();
    return signedBy;
}

} // namespace sealbright
