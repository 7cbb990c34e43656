/*
 * Answers who issued each certificate of the certificate folder and what that issuer's record says
 * of it, reading certificates and records lazily and caching each answer. OfFolder reads only the
 * certificates that have a record or keyref and their kept copies; OfCertificates takes
 * certificates already read. Add keeps only CA certificates, in a deque, so Authority pointers
 * handed out stay valid as more are added. IssuerOf ranks candidates through BestIssuer, whose
 * ranking calls StandingOf, which calls IssuerOf again; the deciding_ set ends that recursion on a
 * loop of cross-signed authorities.
 */
#include "inventory/Hierarchy.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "x509/CertificateReader.h"

#include <tuple>

namespace sealbright {
namespace {

// The names of the authorities that keep a record or whose key is on a token, among the files of
// the certificate folder.
std::set<std::string> RecordedNames(const std::vector<std::string>& files) {
    std::set<std::string> names;
    for (const std::string& name : NamesEndingWith(files, ".index.txt")) {
        names.insert(name);
    }
    for (const std::string& name : NamesEndingWith(files, ".keyref")) {
        names.insert(name);
    }
    return names;
}

// Whether `name` may be a kept copy of one of `names`: BASE.SUFFIX with BASE among them.
bool MayBeKeptCopyOf(const std::string& name, const std::set<std::string>& names) {
    const std::size_t dot = name.rfind('.');
    // dot > 0 refuses a name starting with the dot; "sub_CA.1F03" qualifies when "sub_CA" is
    // recorded, and Add later checks through KeptBaseName that the suffix is the certificate's
    // serial.
    return dot != std::string::npos && dot > 0 && names.contains(name.substr(0, dot));
}

} // namespace

std::optional<std::string> KeptBaseName(std::string_view name, const CertificateFacts& facts) {
    const std::size_t dot = name.rfind('.');
    // The suffix must equal serialHex exactly: "sub_CA.1F03" with serial "1F03" gives "sub_CA",
    // while "sub_CA.1f03" gives nothing; a certificate with no serial is never a kept copy.
    if (dot == std::string_view::npos || dot == 0 || facts.serialHex.empty() ||
        name.substr(dot + 1) != facts.serialHex) {
        return std::nullopt;
    }
    return std::string(name.substr(0, dot));
}

std::string IssuerMissingMessage(const CertificateFacts& certificate) {
    return "The issuer of " + certificate.path + " (" + certificate.issuer.text + ") is not in " +
           DisplayPath(kCertificateFolder);
}

Hierarchy Hierarchy::OfFolder() {
    Hierarchy hierarchy;
    // The folder read once for the three kinds of name.
    const std::vector<std::string> files = FilesInFolder();
    hierarchy.recordedNames_ = RecordedNames(files);
    // Only certificates named by a record or keyref, or copies kept of them, are read now; the
    // rest wait for ReadTheRest.
    for (const std::string& name : NamesEndingWith(files, ".crt")) {
        if (!hierarchy.recordedNames_.contains(name) &&
            !MayBeKeptCopyOf(name, hierarchy.recordedNames_)) {
            continue;
        }
        // Marked as read before reading, so a certificate that fails is not tried again by
        // ReadTheRest.
        hierarchy.read_.insert(name);
        try {
            hierarchy.Add(name, ReadCertificate(CertificatePath(name)));
        } catch (const ReadError&) {
            // An authority that does not read issues nothing; the operation that names it, and
            // the inventory, say why.
        }
    }
    return hierarchy;
}

Hierarchy Hierarchy::OfCertificates(
    const std::vector<std::pair<std::string, CertificateFacts>>& certificates) {
    Hierarchy hierarchy;
    // The folder is still listed so that Authority::named follows the records and keyrefs for the
    // certificates passed in.
    hierarchy.recordedNames_ = RecordedNames(FilesInFolder());
    for (const auto& [name, facts] : certificates) {
        hierarchy.read_.insert(name);
        hierarchy.Add(name, facts);
    }
    // Every certificate was passed in, so IssuerOf never falls back to ReadTheRest.
    hierarchy.complete_ = true;
    return hierarchy;
}

std::vector<const Authority*> Hierarchy::NamedAuthorities() const {
    std::vector<const Authority*> named;
    for (const Authority& authority : authorities_) {
        // A kept copy is left out even when it is named through its base's record.
        if (authority.named && !authority.kept) {
            named.push_back(&authority);
        }
    }
    return named;
}

void Hierarchy::Add(const std::string& name, const CertificateFacts& facts) {
    // Only a CA certificate can issue, so a leaf is never kept as an Authority.
    if (!facts.IsCA()) {
        return;
    }
    Authority authority;
    authority.name = name;
    authority.recordName = name;
    if (const std::optional<std::string> base = KeptBaseName(name, facts)) {
        authority.kept = true;
        authority.recordName = *base;
    }
    // Named by its own name or, for a kept copy, by the name of the authority it was renewed into.
    authority.named = recordedNames_.contains(name) ||
                      (authority.kept && recordedNames_.contains(authority.recordName));
    authority.facts = facts;
    authorities_.push_back(std::move(authority));
}

void Hierarchy::ReadTheRest() {
    // Set first, so a later miss in IssuerOf never lists the folder again.
    complete_ = true;
    for (const std::string& name : CertificateNamesInFolder()) {
        // insert fails for a name already read, whether by OfFolder or by an earlier failed
        // attempt.
        if (!read_.insert(name).second) {
            continue;
        }
        try {
            Add(name, ReadCertificate(CertificatePath(name)));
        } catch (const ReadError&) {
            // As above: what does not read issues nothing.
        }
    }
}

const std::vector<RecordEntry>* Hierarchy::Record(const std::string& name) {
    if (const auto found = records_.find(name); found != records_.end()) {
        return &found->second;
    }
    // A record that failed once is not read again, so its problem is added only once.
    if (unreadRecords_.contains(name)) {
        return nullptr;
    }
    try {
        // A standing is what the record holds as revoked: the rest of a record of many leaves
        // is not kept.
        return &records_.emplace(name, ReadRecord(RecordPath(name), RevokedEntries)).first->second;
    } catch (const ReadError& error) {
        unreadRecords_.insert(name);
        problems_.push_back(error.what());
        return nullptr;
    }
}

const Authority* Hierarchy::BestIssuer(const CertificateFacts& certificate) {
    const Authority* best = nullptr;
    // Compared as a tuple, where true ranks above false: named first, then in force, then the
    // later end. For example, a named authority that is revoked beats an unnamed one in force.
    std::tuple<bool, bool, std::time_t> bestRank;
    // By index: finding a candidate's standing may read more authorities, which the deque keeps
    // where they are.
    for (std::size_t i = 0; i < authorities_.size(); ++i) {
        const Authority& candidate = authorities_[i];
        const CertificateFacts& facts = candidate.facts;
        // Skips the certificate itself and every CA whose subject is not the issuer's name.
        if (facts.fingerprint == certificate.fingerprint ||
            !SameName(certificate.issuer, facts.subject)) {
            continue;
        }
        // Key identifiers rule a candidate out only when both are present and differ.
        if (certificate.authorityKeyIdentifier && facts.subjectKeyIdentifier &&
            *certificate.authorityKeyIdentifier != *facts.subjectKeyIdentifier) {
            continue;
        }
        // The signature check comes last, after the cheaper name and identifier tests.
        if (!IsSignedBy(certificate, facts)) {
            continue;
        }
        // A kept copy ranks as not in force, whatever its record says, so it issues only what no
        // authority in force verifies.
        const bool inForce = !candidate.kept && StandingOf(facts).InForce();
        const std::tuple<bool, bool, std::time_t> rank{candidate.named, inForce, facts.notAfter};
        // Equal ranks: the first by name, whatever order the folder was read in.
        if (best == nullptr || rank > bestRank ||
            (rank == bestRank && candidate.name < best->name)) {
            best = &candidate;
            bestRank = rank;
        }
    }
    return best;
}

const Authority* Hierarchy::IssuerOf(const CertificateFacts& certificate) {
    // A self-signed certificate is a root and has no issuer.
    if (certificate.selfSigned) {
        return nullptr;
    }
    // Cached by fingerprint, including a null answer.
    if (const auto found = issuers_.find(certificate.fingerprint); found != issuers_.end()) {
        return found->second;
    }
    const Authority* issuer = BestIssuer(certificate);
    // Only when nothing read so far issued it, and at most once per hierarchy, the rest of the
    // folder is read and the search runs again.
    if (issuer == nullptr && !complete_) {
        ReadTheRest();
        issuer = BestIssuer(certificate);
    }
    // Null is cached too, so an issuer that is not in the folder is not searched for again.
    issuers_[certificate.fingerprint] = issuer;
    return issuer;
}

const Authority* Hierarchy::RenewingAuthorityOf(const CertificateFacts& certificate) {
    if (certificate.selfSigned) {
        return nullptr;
    }
    // Called first, so any lazy reading it triggers happens before the loop walks authorities_.
    const Authority* issuer = IssuerOf(certificate);
    const Authority* best = nullptr;
    for (std::size_t i = 0; i < authorities_.size(); ++i) {
        const Authority& candidate = authorities_[i];
        if (candidate.kept || candidate.facts.fingerprint == certificate.fingerprint) {
            continue;
        }
        // With an issuer, the match is the authority whose name is the issuer's recordName, so a
        // kept copy leads to the authority it was renewed into. Without one, the match is the
        // authority in force with the issuer's name that ends last. When nothing matches, the
        // issuer itself is returned.
        if (issuer != nullptr
                ? candidate.name == issuer->recordName
                : SameName(candidate.facts.subject, certificate.issuer) &&
                      StandingOf(candidate.facts).InForce() &&
                      (best == nullptr || candidate.facts.notAfter > best->facts.notAfter)) {
            best = &candidate;
        }
    }
    return best != nullptr ? best : issuer;
}

std::vector<const Authority*> Hierarchy::IssuersOf(const CertificateFacts& certificate) {
    std::vector<const Authority*> issuers;
    // The certificate's own fingerprint counts as seen, so a chain that leads back to it stops
    // there.
    std::set<std::string> seen{certificate.fingerprint};
    const CertificateFacts* current = &certificate;
    while (const Authority* issuer = IssuerOf(*current)) {
        // A fingerprint met twice means a loop of cross-signed authorities.
        if (!seen.insert(issuer->facts.fingerprint).second) {
            break;
        }
        issuers.push_back(issuer);
        current = &issuer->facts;
    }
    return issuers;
}

Standing Hierarchy::StandingOf(const CertificateFacts& certificate) {
    const std::string& key = certificate.fingerprint;
    if (const auto found = standings_.find(key); found != standings_.end()) {
        return found->second;
    }
    // A loop of cross-signed authorities: each is in force while the loop is followed.
    if (!deciding_.insert(key).second) {
        return {};
    }
    // Only an entry in the Revoked state changes the standing; a record that is missing or
    // unreadable, a missing entry, or any other state leaves the certificate in force.
    const auto standingIn = [&](const std::string& recordName) -> std::optional<Standing> {
        const std::vector<RecordEntry>* record = Record(recordName);
        if (record == nullptr) {
            return std::nullopt;
        }
        const RecordEntry* entry = FindEntry(*record, certificate.serialHex);
        if (entry == nullptr || entry->state != RecordState::Revoked) {
            return std::nullopt;
        }
        return Standing{true, entry->reason};
    };
    Standing standing;
    // A root asks the record of every self-signed authority with its subject, each recordName
    // once, and stops at the first record that holds it revoked.
    if (certificate.selfSigned) {
        std::set<std::string> asked;
        for (std::size_t i = 0; i < authorities_.size() && !standing.revoked; ++i) {
            const Authority& root = authorities_[i];
            if (root.facts.selfSigned && SameName(root.facts.subject, certificate.subject) &&
                asked.insert(root.recordName).second) {
                standing = standingIn(root.recordName).value_or(Standing{});
            }
        }
    } else if (const Authority* issuer = IssuerOf(certificate)) {
        standing = standingIn(issuer->recordName).value_or(Standing{});
    }
    // The in-force answer returned inside a loop is never cached; only this full answer is.
    deciding_.erase(key);
    standings_[key] = standing;
    return standing;
}

} // namespace sealbright
