/*
 * Checks each certificate of a chain against interoperability rules and returns one finding per
 * breach, worded "Rule (citation): path what". ChainRuleFindings walks from the first certificate
 * towards the root and pairs each certificate with the next one as its issuer. Non-authorities go
 * through UserRules, sub CAs get path-length and same-name checks, and every certificate goes
 * through CommonRules. A Findings object collects the results in order.
 */
#include "verify/CertificateRules.h"

#include "base/AsciiText.h"
#include "base/IpAddress.h"
#include "x509/ClientLimits.h"

#include <algorithm>
#include <arpa/inet.h>

namespace sealbright {
namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

// An IP entry that does not parse has family 0 and matches nothing. Otherwise the name must parse
// to the same address.
bool SameAddress(const std::string& a, const std::string& b) {
    const IpAddress x = ParseIpAddress(a);
    return x.family != 0 && x == ParseIpAddress(b);
}

bool AmongNames(const GeneralNames& names, const std::string& name) {
    // DNS names are compared ignoring ASCII case, and IP entries by parsed address rather than by
    // text.
    return std::any_of(names.dns.begin(), names.dns.end(),
                       [&](const std::string& dns) { return EqualIgnoringAsciiCase(dns, name); }) ||
           std::any_of(names.ip.begin(), names.ip.end(),
                       [&](const std::string& ip) { return SameAddress(ip, name); });
}

// The purpose as OpenSSL names it in its texts.
std::string PurposeName(const std::string& oid) {
    if (oid == kServerAuthOid) {
        return "TLS Web Server Authentication";
    }
    if (oid == kClientAuthOid) {
        return "TLS Web Client Authentication";
    }
    return oid;
}

// Octets of the serial's DER content: a leading zero octet keeps a high first bit positive.
std::size_t SerialOctets(const std::string& hex) {
    // Leading zeros are stripped first. For "00FF" the digits become "FF", and F sets the high
    // bit, so one sign octet is added, giving 2. "ABC" is padded to "0ABC", giving 2.
    std::string digits = hex;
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
    // Moves the list out. ChainRuleFindings calls this once, at the end.
    std::vector<RuleFinding> Take() { return std::move(findings_); }

private:
    std::vector<RuleFinding> findings_;
};

void UserRules(const CertificateFacts& user, Findings& findings) {
    constexpr std::string_view kNames = "browsers since 2017, Go since 1.15";
    const std::string commonName = user.subject.CommonName();
    // A missing subjectAltName is reported in place of the common-name check, since there are no
    // names to compare against. An empty common name is never reported.
    if (!user.subjectAltNames) {
        findings.Add(CertificateRule::SubjectAltName, kNames, user,
                     "has no subjectAltName: clients ignore the common name");
    } else if (!commonName.empty() && !AmongNames(*user.subjectAltNames, commonName)) {
        findings.Add(CertificateRule::CommonNameInNames, kNames, user,
                     "has the common name \"" + commonName +
                         "\", which is not among its subjectAltName names");
    }
    const bool server = user.HasPurpose(kServerAuthOid);
    const bool client = user.HasPurpose(kClientAuthOid);
    if (!user.extendedKeyUsage) {
        findings.Add(CertificateRule::ExtendedKeyUsage, "Apple since iOS 13, RFC 5280 4.2.1.12",
                     user, "has no extendedKeyUsage: serverAuth or clientAuth is required");
    } else if (!server && !client) {
        findings.Add(CertificateRule::ExtendedKeyUsage, "RFC 5280 4.2.1.12", user,
                     "has an extendedKeyUsage without serverAuth or clientAuth: no TLS client "
                     "accepts it");
    }
    // A certificate without extendedKeyUsage counts as a server certificate for the validity
    // limit. The days shown are whole days, with the remainder dropped by the division.
    if ((server || !user.extendedKeyUsage) &&
        (user.notAfter - user.notBefore) > kAdvisedServerDays * kDay) {
        findings.Add(CertificateRule::ServerValidity, "Apple, TLS server certificates", user,
                     "is valid for " + std::to_string((user.notAfter - user.notBefore) / kDay) +
                         " days, more than " + std::to_string(kAdvisedServerDays));
    }
}

// Chrome, Go and NSS require every authority's extendedKeyUsage, where it has one, to allow the
// user certificate's purposes.
void AuthorityPurposeRule(const CertificateFacts& authority, const CertificateFacts& user,
                          Findings& findings) {
    // There is nothing to compare when the authority sets no purpose limit, allows any purpose, or
    // the user certificate names no purposes.
    if (!authority.extendedKeyUsage || authority.HasPurpose(kAnyExtendedKeyUsageOid) ||
        !user.extendedKeyUsage) {
        return;
    }
    for (const std::string& purpose : user.extendedKeyUsage->purposes) {
        // Only serverAuth and clientAuth are checked. Each one the authority lacks gives its own
        // finding, filed against the authority.
        if ((purpose == kServerAuthOid || purpose == kClientAuthOid) &&
            !authority.HasPurpose(purpose)) {
            findings.Add(CertificateRule::ExtendedKeyUsage, "Chrome, Go, NSS", authority,
                         "has an extendedKeyUsage without the \"" + PurposeName(purpose) +
                             "\" of " + user.path);
        }
    }
}

void CommonRules(const CertificateFacts& facts, const CertificateFacts* issuer,
                 Findings& findings) {
    if (facts.key.type == PublicKeyType::Rsa && facts.key.bits < kAdvisedRsaKeyBits) {
        findings.Add(CertificateRule::RsaKeySize, "CA/Browser Forum, NIST SP 800-131A", facts,
                     "has an RSA key of " + std::to_string(facts.key.bits) + " bits, below " +
                         std::to_string(kAdvisedRsaKeyBits));
    }
    // The issuer's end may be passed by up to kIssuerEndToleranceSeconds before this is reported.
    // The chain's last certificate has no issuer and skips this rule.
    if (issuer != nullptr && facts.notAfter > issuer->notAfter + kIssuerEndToleranceSeconds) {
        findings.Add(CertificateRule::EndsAfterIssuer, "RFC 5280 6.1.3", facts,
                     "ends after its issuer " + issuer->path +
                         ": no client accepts it once the issuer has expired");
    }
    if (!facts.subjectKeyIdentifier) {
        findings.Add(CertificateRule::KeyIdentifiers, "RFC 5280 4.2.1.2", facts,
                     "has no subjectKeyIdentifier");
    }
    // A self-signed root may leave out its authority key identifier (RFC 5280 4.2.1.1).
    if (!facts.authorityKeyIdentifier && !(issuer == nullptr && facts.selfIssued)) {
        findings.Add(CertificateRule::KeyIdentifiers, "RFC 5280 4.2.1.1", facts,
                     "has no authorityKeyIdentifier");
    }
    // A negative or zero serial skips the length check. The length includes the DER sign octet, so
    // 40 hex digits with a high first digit give 21 octets and fail.
    if (facts.serialNegative || AllZero(facts.serialHex)) {
        findings.Add(CertificateRule::SerialNumber, "RFC 5280 4.1.2.2", facts,
                     "has a serial that is not positive");
    } else if (SerialOctets(facts.serialHex) > 20) {
        findings.Add(CertificateRule::SerialNumber, "RFC 5280 4.1.2.2", facts,
                     "has a serial longer than 20 octets");
    }
    const bool ecdsa = facts.key.type == PublicKeyType::Ec;
    const bool ed25519 = facts.key.type == PublicKeyType::Ed25519;
    // Applies only when a key usage extension is present and lists keyEncipherment. The citation
    // follows the key type.
    if ((ecdsa || ed25519) && facts.keyUsage && facts.keyUsage->Has(KeyUsage::KeyEncipherment)) {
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
        // Each certificate's issuer is taken to be the next entry, so the chain must run from the
        // user certificate upwards.
        const CertificateFacts* issuer = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
        if (facts.IsCA() && !facts.basicConstraints->critical) {
            // A root made by another tool (easy-rsa 3.1) may lack it; it still works with
            // Sealbright, but OpenSSL's -x509_strict refuses it.
            findings.Add(CertificateRule::AuthorityNotCritical, "RFC 5280 4.2.1.9", facts,
                         "is an authority whose basicConstraints are not critical: OpenSSL's "
                         "verify -x509_strict refuses it");
        }
        // An authority with an issuer is treated as a sub CA. The last authority, which has none,
        // skips the path-length and same-name checks.
        if (!facts.IsCA()) {
            UserRules(facts, findings);
        } else if (issuer != nullptr) {
            if (facts.basicConstraints->pathLength != 0) {
                findings.Add(CertificateRule::SubordinatePathLength, "RFC 5280 4.2.1.9", facts,
                             "is a sub CA without pathlen:0: it could sign further authorities");
            }
            if (SameName(facts.subject, issuer->subject)) {
                findings.Add(CertificateRule::SelfIssuedAuthority, "RFC 5280 6.1", facts,
                             "has the subject of its issuer " + issuer->path +
                                 ": verifiers take it for self-issued, and its path length "
                                 "does not count");
            }
        }
        // Every later certificate, the root included, is checked for allowing the first
        // certificate's purposes, but only when that first certificate is not an authority.
        if (i > 0 && !chain.front().IsCA()) {
            AuthorityPurposeRule(facts, chain.front(), findings);
        }
        CommonRules(facts, issuer, findings);
    }
    return findings.Take();
}

} // namespace sealbright
