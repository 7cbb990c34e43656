/*
 * Small operations on certificate facts. Names are compared by decoding their DER back into
 * libcrypto names, and a name is built from attributes through an X509_NAME whose facts are then
 * read out. Keys are described in a short form, and times are printed as the OpenSSL program
 * prints them. The two functions that call libcrypto start with InitialiseLibcrypto and end with
 * ForgetLibcryptoErrors.
 */
#include "x509/CertificateFacts.h"

#include "x509/LibcryptoFacts.h"
#include "x509/OpenSSLObjects.h"

#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace sealbright {
namespace {

// d2i advances only the local copy of the pointer. DER that is empty or malformed gives null, and
// X509NamePtr owns what is returned.
X509NamePtr DecodeName(const std::string& der) {
    const auto* data = reinterpret_cast<const unsigned char*>(der.data());
    return X509NamePtr(d2i_X509_NAME(nullptr, &data, static_cast<long>(der.size())));
}

} // namespace

std::string DistinguishedName::Value(std::string_view type) const {
    // The search runs from the end, so the last attribute of the type wins: with CN "a" then CN
    // "b", Value("CN") is "b".
    for (auto attribute = attributes.rbegin(); attribute != attributes.rend(); ++attribute) {
        if (attribute->type == type) {
            return attribute->value;
        }
    }
    return {};
}

bool SameName(const DistinguishedName& a, const DistinguishedName& b) {
    InitialiseLibcrypto();
    const X509NamePtr first = DecodeName(a.der);
    const X509NamePtr second = DecodeName(b.der);
    // A name whose DER does not decode never compares the same, not even with itself.
    const bool same = first && second && X509_NAME_cmp(first.get(), second.get()) == 0;
    ForgetLibcryptoErrors();
    return same;
}

DistinguishedName NameOf(const std::vector<NameAttribute>& attributes) {
    InitialiseLibcrypto();
    const X509NamePtr name(X509_NAME_new());
    if (!name) {
        throw std::bad_alloc();
    }
    // Each attribute is appended at the end (location -1) as its own RDN (set 0), in the given
    // order; an entry that libcrypto refuses is absent from the name.
    for (const NameAttribute& attribute : attributes) {
        // As req does with -utf8 and its default string mask: UTF8String, or the type the
        // attribute must have (PrintableString for C, IA5String for emailAddress).
        X509_NAME_add_entry_by_txt(name.get(), attribute.type.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(attribute.value.data()),
                                   static_cast<int>(attribute.value.size()), -1, 0);
    }
    ForgetLibcryptoErrors();
    return NameFacts(name.get());
}

std::string PublicKeyFacts::Description() const {
    switch (type) {
    case PublicKeyType::Rsa:
        return "RSA " + std::to_string(bits);
    case PublicKeyType::Ec:
        // A P-256 key gives "ECDSA P-256"; a key on an unnamed 384-bit curve gives "ECDSA 384
        // bits".
        return "ECDSA " + (curve.empty() ? std::to_string(bits) + " bits" : curve);
    case PublicKeyType::Ed25519:
        return "Ed25519";
    case PublicKeyType::Ed448:
        return "Ed448";
    case PublicKeyType::Other:
        break;
    }
    // Other, or a type value outside the enumeration, falls through to the algorithm's short name,
    // or to "unknown key" when that is empty.
    return algorithm.empty() ? std::string("unknown key") : algorithm;
}

bool ExtendedKeyUsageFacts::Has(std::string_view oid) const {
    // OIDs are matched exactly, so anyExtendedKeyUsage does not count as having any other purpose.
    return std::find(purposes.begin(), purposes.end(), oid) != purposes.end();
}

std::string TimeText(std::time_t time) {
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[40];
    // %2d pads the day with a blank: time 0 gives "Jan  1 00:00:00 1970 GMT". tm_year counts from
    // 1900, and tm_mon from 0, which is how it indexes kMonths.
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d %d GMT", kMonths[parts.tm_mon],
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_year + 1900);
    return text;
}

} // namespace sealbright
