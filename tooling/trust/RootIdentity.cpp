#include "trust/RootIdentity.h"

#include "base/ReadError.h"
#include "x509/CertificateReader.h"

#include <uninorm.h>

#include <cstdlib>

namespace sealbright {
namespace {

// The compatibility decomposition (NFKD) of UTF-8 text: "ü" becomes "u" and a combining
// diaeresis, "ﬁ" becomes "fi". The text as it is when it cannot be decomposed.
std::string Decomposed(const std::string& text) {
    std::size_t length = 0;
    uint8_t* decomposed = u8_normalize(UNINORM_NFKD, reinterpret_cast<const uint8_t*>(text.data()),
                                       text.size(), nullptr, &length);
    if (decomposed == nullptr) {
        return text;
    }
    std::string result(reinterpret_cast<const char*>(decomposed), length);
    std::free(decomposed);
    return result;
}

} // namespace

std::string RootIdentity::Nickname() const {
    // certutil reads "token:nickname" in a nickname, and lists one nickname a line.
    std::string shown = commonName.empty() ? std::string("unnamed root") : commonName;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':' || byte < 0x20 || byte == 0x7F) {
            c = '-';
        }
    }
    return "Sealbright - " + shown + " (" + fingerprint.substr(0, 16) + ")";
}

std::string RootIdentity::Slug() const {
    std::string slug = "sealbright-";
    bool gap = false;
    std::size_t letters = 0;
    for (const char c : Decomposed(commonName)) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // What decomposition leaves beside the letters (combining accents) goes without a gap.
        if (!alnum) {
            const bool ascii = static_cast<unsigned char>(c) < 0x80;
            gap = gap || (ascii && letters > 0);
            continue;
        }
        if (letters == 40) {
            break;
        }
        if (gap) {
            slug.push_back('-');
            gap = false;
        }
        slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        ++letters;
    }
    if (letters > 0) {
        slug.push_back('-');
    }
    for (const char c : fingerprint.substr(0, 16)) {
        slug.push_back(c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return slug;
}

RootIdentity IdentityOf(const CertificateFacts& certificate, const std::string& path) {
    RootIdentity root;
    root.certificate = path;
    root.commonName = certificate.subject.CommonName();
    root.fingerprint = certificate.fingerprint;
    root.nameConstraints = certificate.nameConstraints.has_value();
    root.authority = certificate.IsCA();
    // A subordinate CA may carry its issuer's name: only the signature tells.
    root.selfSigned = certificate.selfSigned;
    root.pem = certificate.pem;
    return root;
}

std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate, std::string& problem) {
    try {
        return IdentityOf(ReadCertificate(certificate), certificate);
    } catch (const ReadError& error) {
        problem = error.what();
        return std::nullopt;
    }
}

} // namespace sealbright
