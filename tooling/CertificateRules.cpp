/*
 * Checks a certificate chain against TLS rules and returns one RuleFinding per broken rule, worded
 * "Rule (citation): path what". ChainRuleFindings expects the chain to start with the certificate
 * under test at index 0 and continue through each issuer, so element i + 1 is the issuer of
 * element i and the last element has none. Non-CA entries get the user-certificate rules, and CAs
 * that have an issuer get the path-length rule. When the first entry is not a CA, every later
 * entry gets the purpose rule. All entries get the common rules, and Findings keeps the results in
 * that order.
 */
#include "CertificateRules.h"

#include <algorithm>
#include <cctype>

namespace sealbright {
namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
// Apple's limit for TLS server certificates issued since 1 September 2020 is 398 days for
// publicly trusted ones; private roots keep the earlier limit of 825 days.
constexpr std::time_t kLongestServerValidity = 825 * kDay;
// Each certificate of a chain made with one validity ends seconds after its issuer, as it was
// signed seconds later; only an end more than a day past the issuer's counts.
constexpr std::time_t kIssuerEndTolerance = kDay;

// Lowers the text byte by byte with std::tolower.
std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// DNS names match without regard to case, while IP addresses must match exactly as printed.
bool AmongNames(const CertificateFacts& facts, const std::string& name) {
    for (const std::string& dns : facts.dnsNames) {
        if (Lower(dns) == Lower(name)) {
            return true;
        }
    }
    return std::find(facts.ipAddresses.begin(), facts.ipAddresses.end(), name) !=
           facts.ipAddresses.end();
}

// Octets of the serial's DER content: a leading zero octet keeps a high first bit positive.
std::size_t SerialOctets(const std::string& hex) {
    std::string digits = hex;
    // Leading zeros are dropped and an odd length gets one zero back; a first digit of 8 or above
    // adds the sign octet. So "00FF" counts 2 octets, "ABC" read as "0ABC" counts 2, and "0"
    // counts 1.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) {
        return 1;
    }
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    const bool highBit = std::string_view("89ABCDEFabcdef").find(digits[0]) != std::string::npos;
    return digits.size() / 2 + (highBit ? 1 : 0);
}

// Empty text also counts as all zero.
bool AllZero(const std::string& hex) {
    return hex.find_first_not_of('0') == std::string::npos;
}

class Findings {
public:
    void Add(CertificateRule rule, std::string_view citation, const CertificateFacts& facts,
             const std::string& what) {
        findings_.push_back(
            {rule, "Rule (" + std::string(citation) + "): " + facts.path + " " + what});
    }
    // Moves the findings out, so it is called once, after the last Add.
    std::vector<RuleFinding> Take() { return std::move(findings_); }

private:
    std::vector<RuleFinding> findings_;
};

void UserRules(const CertificateFacts& user, Findings& findings) {
    constexpr std::string_view kNames = "browsers since 2017, Go since 1.15";
    // The common name is checked only when a subjectAltName is present, since without one the
    // first finding already applies.
    if (!user.hasSubjectAltName) {
        findings.Add(CertificateRule::SubjectAltName, kNames, user,
                     "has no subjectAltName: clients ignore the common name");
    } else if (!user.commonName.empty() && !AmongNames(user, user.commonName)) {
        findings.Add(CertificateRule::CommonNameInNames, kNames, user,
                     "has the common name \"" + user.commonName +
                         "\", which is not among its subjectAltName names");
    }
    const bool server = user.HasPurpose(kServerAuthentication);
    const bool client = user.HasPurpose(kClientAuthentication);
    if (!user.hasExtendedKeyUsage) {
        findings.Add(CertificateRule::ExtendedKeyUsage, "Apple since iOS 13, RFC 5280 4.2.1.12",
                     user, "has no extendedKeyUsage: serverAuth or clientAuth is required");
    } else if (!server && !client) {
        findings.Add(CertificateRule::ExtendedKeyUsage, "RFC 5280 4.2.1.12", user,
                     "has an extendedKeyUsage without serverAuth or clientAuth: no TLS client "
                     "accepts it");
    }
    // An absent extendedKeyUsage allows every purpose, so such a certificate is held to the server
    // limit too. Exactly 825 days passes, and the day count in the message is rounded down.
    if ((server || !user.hasExtendedKeyUsage) &&
        (user.notAfter - user.notBefore) > kLongestServerValidity) {
        findings.Add(CertificateRule::ServerValidity, "Apple, TLS server certificates", user,
                     "is valid for " + std::to_string((user.notAfter - user.notBefore) / kDay) +
                         " days, more than 825");
    }
}

// Chrome, Go and NSS require every authority's extendedKeyUsage, where it has one, to allow the
// user certificate's purposes.
void AuthorityPurposeRule(const CertificateFacts& authority, const CertificateFacts& user,
                          Findings& findings) {
    // Only serverAuth and clientAuth of the user certificate are compared; an authority without
    // extendedKeyUsage, or with anyExtendedKeyUsage, allows both.
    if (!authority.hasExtendedKeyUsage || authority.HasPurpose("Any Extended Key Usage")) {
        return;
    }
    for (const std::string& purpose : user.extendedKeyUsage) {
        if ((purpose == kServerAuthentication || purpose == kClientAuthentication) &&
            !authority.HasPurpose(purpose)) {
            findings.Add(CertificateRule::ExtendedKeyUsage, "Chrome, Go, NSS", authority,
                         "has an extendedKeyUsage without the \"" + purpose + "\" of " + user.path);
        }
    }
}

void CommonRules(const CertificateFacts& facts, const CertificateFacts* issuer,
                 Findings& findings) {
    if (facts.keyAlgorithm == "rsaEncryption" && facts.keyBits < 2048) {
        findings.Add(CertificateRule::RsaKeySize, "CA/Browser Forum, NIST SP 800-131A", facts,
                     "has an RSA key of " + std::to_string(facts.keyBits) + " bits, below 2048");
    }
    // One day of slack applies: an end 86400 seconds after the issuer's passes, and one second
    // more is reported.
    if (issuer != nullptr && facts.notAfter > issuer->notAfter + kIssuerEndTolerance) {
        findings.Add(CertificateRule::EndsAfterIssuer, "RFC 5280 6.1.3", facts,
                     "ends after its issuer " + issuer->path +
                         ": no client accepts it once the issuer has expired");
    }
    if (!facts.hasSubjectKeyIdentifier) {
        findings.Add(CertificateRule::KeyIdentifiers, "RFC 5280 4.2.1.2", facts,
                     "has no subjectKeyIdentifier");
    }
    // A self-signed root may leave out its authority key identifier (RFC 5280 4.2.1.1).
    if (!facts.hasAuthorityKeyIdentifier && !(issuer == nullptr && facts.SelfIssued())) {
        findings.Add(CertificateRule::KeyIdentifiers, "RFC 5280 4.2.1.1", facts,
                     "has no authorityKeyIdentifier");
    }
    // A zero or negative serial is reported first, and only a positive one is measured for length.
    if (facts.serialNegative || AllZero(facts.serialHex)) {
        findings.Add(CertificateRule::SerialNumber, "RFC 5280 4.1.2.2", facts,
                     "has a serial that is not positive");
    } else if (SerialOctets(facts.serialHex) > 20) {
        findings.Add(CertificateRule::SerialNumber, "RFC 5280 4.1.2.2", facts,
                     "has a serial longer than 20 octets");
    }
    const bool ecdsa = facts.keyAlgorithm == "id-ecPublicKey";
    const bool ed25519 = facts.keyAlgorithm == "ED25519";
    // Key usage is searched as printed text, so any mention of "Key Encipherment" counts.
    if ((ecdsa || ed25519) && facts.keyUsage.find("Key Encipherment") != std::string::npos) {
        findings.Add(CertificateRule::KeyEnciphermentOnEC, ecdsa ? "RFC 8813 3" : "RFC 8410 5",
                     facts,
                     std::string("has keyEncipherment on an ") + (ecdsa ? "ECDSA" : "Ed25519") +
                         " key, which cannot encipher");
    }
}

} // namespace

std::vector<RuleFinding> ChainRuleFindings(const std::vector<CertificateFacts>& chain) {
    Findings findings;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const CertificateFacts& facts = chain[i];
        // The next element is taken as the issuer; the last element has none and is treated as the
        // top of the chain.
        const CertificateFacts* issuer = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
        if (!facts.isCA) {
            UserRules(facts, findings);
        } else if (issuer != nullptr && facts.pathLength != 0) {
            findings.Add(CertificateRule::SubordinatePathLength, "RFC 5280 4.2.1.9", facts,
                         "is a sub CA without pathlen:0: it could sign further authorities");
        }
        // Authorities are checked against the first certificate's purposes only when that
        // certificate is not a CA.
        if (i > 0 && !chain.front().isCA) {
            AuthorityPurposeRule(facts, chain.front(), findings);
        }
        CommonRules(facts, issuer, findings);
    }
    return findings.Take();
}

} // namespace sealbright
