#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What Sealbright knows of a certificate, a request or a key, as libcrypto parsed them
// (CertificateReader.h). Every fact is typed: nothing here comes from a printed text, so a value
// that a subject may hold ("CA:TRUE", "Name Constraints") can never be taken for a field.

// One attribute of a distinguished name, in the order the name holds them.
struct NameAttribute {
    std::string type;  // OpenSSL's short name: "C", "O", "CN", "emailAddress"; else the OID
    std::string value; // UTF-8, as the certificate holds it
};

struct DistinguishedName {
    std::vector<NameAttribute> attributes;
    // The name on one line as RFC 2253 writes it, most specific first, UTF-8 left as it is:
    // "CN=Lab Root,O=Lab,C=DE" (what `openssl x509 -nameopt RFC2253,-esc_msb` prints).
    std::string text;
    std::string der; // its DER encoding, for comparing names as RFC 5280 7.1 does

    // The value of the last attribute of the type ("CN"); empty when it has none.
    std::string Value(std::string_view type) const;
    std::string CommonName() const { return Value("CN"); }
};

// Whether two names are the same name as RFC 5280 compares them (OpenSSL's X509_NAME_cmp: the
// canonical encodings, so case and inner blanks of UTF-8 strings do not count).
bool SameName(const DistinguishedName& a, const DistinguishedName& b);

// The distinguished name that the attributes make, as OpenSSL's req makes it from them.
DistinguishedName NameOf(const std::vector<NameAttribute>& attributes);

enum class PublicKeyType { Rsa, Ec, Ed25519, Ed448, Other };

struct PublicKeyFacts {
    PublicKeyType type = PublicKeyType::Other;
    std::string algorithm; // the OID's short name: "rsaEncryption", "id-ecPublicKey", "ED25519"
    int bits = 0;
    std::string curve;  // NIST's name of an EC key's curve ("P-256"), else OpenSSL's; or empty
    std::string der;    // the SubjectPublicKeyInfo in DER
    std::string sha256; // of `der`, 64 upper-case hexadecimal digits

    // "RSA 2048", "ECDSA P-256", "Ed25519".
    std::string Description() const;
    friend bool operator==(const PublicKeyFacts& a, const PublicKeyFacts& b) {
        return a.der == b.der;
    }
};

struct BasicConstraintsFacts {
    bool ca = false;
    std::optional<long> pathLength;
    bool critical = false;
};

// The bits of keyUsage (RFC 5280 4.2.1.3), in the order of the extension.
enum class KeyUsage {
    DigitalSignature,
    NonRepudiation,
    KeyEncipherment,
    DataEncipherment,
    KeyAgreement,
    KeyCertSign,
    CrlSign,
    EncipherOnly,
    DecipherOnly,
};

struct KeyUsageFacts {
    unsigned bits = 0; // 1u << KeyUsage
    bool critical = false;
    bool Has(KeyUsage usage) const { return (bits & (1u << static_cast<unsigned>(usage))) != 0; }
};

inline constexpr std::string_view kServerAuthOid = "1.3.6.1.5.5.7.3.1";
inline constexpr std::string_view kClientAuthOid = "1.3.6.1.5.5.7.3.2";
inline constexpr std::string_view kAnyExtendedKeyUsageOid = "2.5.29.37.0";
inline constexpr std::string_view kOcspSigningOid = "1.3.6.1.5.5.7.3.9";

struct ExtendedKeyUsageFacts {
    std::vector<std::string> purposes; // dotted OIDs
    bool critical = false;
    bool Has(std::string_view oid) const;
};

// General names by kind (RFC 5280 4.2.1.6). An address is written as inet_ntop writes it;
// in name constraints, an address range as its network and mask: "10.0.0.0/255.0.0.0".
struct GeneralNames {
    std::vector<std::string> dns;
    std::vector<std::string> ip;
    std::vector<std::string> email;
    std::vector<std::string> uri;
    std::vector<std::string> other; // the kinds Sealbright does not use: "directoryName", ...

    bool Empty() const {
        return dns.empty() && ip.empty() && email.empty() && uri.empty() && other.empty();
    }
};

struct NameConstraintsFacts {
    GeneralNames permitted;
    GeneralNames excluded;
    bool critical = false;
};

struct CertificateObject; // libcrypto's certificate, for the checks that need it

struct CertificateFacts {
    std::string path; // as messages show it: "Certs/User.crt"
    DistinguishedName subject;
    DistinguishedName issuer;
    std::string serialHex; // upper-case hexadecimal digits of the absolute value
    bool serialNegative = false;
    std::time_t notBefore = 0; // UTC
    std::time_t notAfter = 0;
    PublicKeyFacts key;
    std::string signatureAlgorithm; // "sha256WithRSAEncryption", "ecdsa-with-SHA256", "ED25519"
    std::string fingerprint;        // SHA-256 of the DER, 64 upper-case hexadecimal digits
    std::optional<std::string> subjectKeyIdentifier;   // hexadecimal
    std::optional<std::string> authorityKeyIdentifier; // its key identifier, hexadecimal
    std::optional<BasicConstraintsFacts> basicConstraints;
    std::optional<KeyUsageFacts> keyUsage;
    std::optional<ExtendedKeyUsageFacts> extendedKeyUsage;
    std::optional<GeneralNames> subjectAltNames;
    std::optional<NameConstraintsFacts> nameConstraints;
    // id-pkix-ocsp-nocheck (RFC 6960 4.2.2.2.1): clients need not ask whether this certificate,
    // an OCSP responder's, is revoked.
    bool ocspNoCheck = false;
    // The URIs of crlDistributionPoints (RFC 5280 4.2.1.13), and of authorityInfoAccess by method:
    // caIssuers and OCSP (4.2.2.1); none where the certificate has none.
    std::vector<std::string> crlDistributionPoints;
    std::vector<std::string> caIssuers;
    std::vector<std::string> ocspResponders;
    bool selfIssued = false; // subject and issuer are the same name (RFC 5280 6.1)
    bool selfSigned = false; // self-issued, and its own key verifies its signature
    std::string pem;         // the certificate as PEM, as libcrypto writes it
    std::shared_ptr<const CertificateObject> object;

    bool IsCA() const { return basicConstraints && basicConstraints->ca; }
    // A CA whose keyUsage allows it to sign certificates (RFC 5280 4.2.1.9 and 4.2.1.3).
    bool MaySignCertificates() const {
        return IsCA() && keyUsage && keyUsage->Has(KeyUsage::KeyCertSign);
    }
    bool HasPurpose(std::string_view oid) const {
        return extendedKeyUsage && extendedKeyUsage->Has(oid);
    }
};

struct RequestFacts {
    std::string path;
    DistinguishedName subject;
    PublicKeyFacts key;
    bool signatureValid = false; // its own key verifies its signature
    // What the request asks for in its extensions.
    std::optional<GeneralNames> subjectAltNames;
    std::optional<BasicConstraintsFacts> basicConstraints;
    std::string pem;
};

// A time as the OpenSSL program prints it: "Dec 16 07:56:15 2027 GMT" (English month, the day
// padded with a blank, UTC).
std::string TimeText(std::time_t time);

} // namespace sealbright
