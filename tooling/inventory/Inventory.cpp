/*
 * Builds the inventory: reads every certificate of the folder and gives each a role, its days
 * left, its key place and a status taken from its end date. It then sets each entry's issuer and
 * its revoked or superseded status from a Hierarchy built from those same certificates, and orders
 * the entries depth first under their issuers. A certificate that fails to read is left out and
 * its message goes to problems; a key place that fails adds its message while the entry is still
 * kept.
 */
#include "inventory/Inventory.h"

#include "inventory/Hierarchy.h"

#include "base/ReadError.h"
#include "parameters/CertificatePaths.h"
#include "token/KeyPlace.h"
#include "x509/CertificateReader.h"

#include <functional>
#include <map>

namespace sealbright {
namespace {

constexpr long long kDay = 24 * 60 * 60;

long long DaysLeft(std::time_t end, std::time_t now) {
    const long long seconds = static_cast<long long>(end) - static_cast<long long>(now);
    // Whole days, rounded towards the past: a certificate with 23 hours left has 0 days.
    return seconds >= 0 ? seconds / kDay : -((-seconds + kDay - 1) / kDay);
}

} // namespace

std::string RoleName(Role role) {
    switch (role) {
    case Role::Root:
        return "root";
    case Role::Sub:
        return "sub";
    case Role::Leaf:
        return "leaf";
    }
    // Reached only for a value outside the enum.
    return {};
}

std::string StatusName(Status status) {
    switch (status) {
    case Status::Valid:
        return "valid";
    case Status::Expiring:
        return "expiring";
    case Status::Expired:
        return "expired";
    case Status::Revoked:
        return "revoked";
    case Status::Superseded:
        return "superseded";
    }
    return {};
}

std::string IsoTime(std::time_t time) {
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    // The 20 characters of a four-digit year fit in the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::vector<std::string> NamesOf(const CertificateFacts& facts) {
    std::vector<std::string> names;
    if (facts.subjectAltNames) {
        // DNS names first, then IP addresses, emails and URIs, each kind in its stored order.
        for (const auto* kind : {&facts.subjectAltNames->dns, &facts.subjectAltNames->ip,
                                 &facts.subjectAltNames->email, &facts.subjectAltNames->uri}) {
            names.insert(names.end(), kind->begin(), kind->end());
        }
    }
    return names;
}

Inventory ReadInventory(std::time_t now) {
    Inventory inventory;
    const std::vector<std::string> names = CertificateNamesInFolder();
    std::vector<InventoryEntry> read;
    read.reserve(names.size());
    for (const std::string& name : names) {
        try {
            InventoryEntry entry;
            entry.name = name;
            entry.facts = ReadCertificate(CertificatePath(name));
            // A self-signed certificate is a root even when it is not a CA; a CA that is not
            // self-signed is a sub.
            entry.role = entry.facts.selfSigned ? Role::Root
                         : entry.facts.IsCA()   ? Role::Sub
                                                : Role::Leaf;
            entry.daysLeft = DaysLeft(entry.facts.notAfter, now);
            // A key place that does not read still keeps the entry; only the problem is recorded.
            try {
                entry.keyPlace = KeyPlaceName(ReadKeyPlace(name));
            } catch (const ReadError& error) {
                inventory.problems.push_back(std::string(error.what()));
            }
            // Expired from notAfter on; Expiring when at most kExpiringDays whole days remain, so
            // exactly kExpiringDays days left is still Expiring.
            entry.status = entry.facts.notAfter <= now                          ? Status::Expired
                           : entry.facts.notAfter - now <= kExpiringDays * kDay ? Status::Expiring
                                                                                : Status::Valid;
            read.push_back(std::move(entry));
        } catch (const ReadError& error) {
            inventory.problems.push_back(std::string(error.what()));
        }
    }
    // Each certificate's issuer and standing, as every operation finds them.
    std::vector<std::pair<std::string, CertificateFacts>> certificates;
    certificates.reserve(read.size());
    for (const InventoryEntry& entry : read) {
        certificates.emplace_back(entry.name, entry.facts);
    }
    // Built from these certificates alone, so no certificate of the folder is read a second time.
    Hierarchy hierarchy = Hierarchy::OfCertificates(certificates);
    std::map<std::string, std::vector<std::size_t>> children;
    std::vector<std::size_t> tops;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // A root, or a certificate whose issuer is not in the folder, starts a tree.
        if (const Authority* issuer = hierarchy.IssuerOf(read[i].facts)) {
            read[i].issuer = issuer->name;
            children[issuer->name].push_back(i);
        } else {
            tops.push_back(i);
        }
        // Revocation replaces the date-based status; the reason "superseded" makes it Superseded.
        if (const Standing standing = hierarchy.StandingOf(read[i].facts); standing.revoked) {
            read[i].status = standing.Superseded() ? Status::Superseded : Status::Revoked;
            read[i].revocationReason = standing.reason;
        }
    }
    inventory.problems.insert(inventory.problems.end(), hierarchy.Problems().begin(),
                              hierarchy.Problems().end());
    // Depth first from each top; a certificate is placed once, so a loop of cross-signed
    // authorities ends.
    std::vector<bool> placed(read.size(), false);
    // A std::function, so the lambda can call itself.
    const std::function<void(std::size_t, int)> place = [&](std::size_t index, int depth) {
        if (placed[index]) {
            return;
        }
        placed[index] = true;
        read[index].depth = depth;
        // The name is copied before the entry is moved out, since children is looked up by it
        // afterwards.
        const std::string name = read[index].name;
        inventory.entries.push_back(std::move(read[index]));
        // Children come in read order, since their indexes were pushed in increasing order.
        for (const std::size_t child : children[name]) {
            place(child, depth + 1);
        }
    };
    for (const std::size_t top : tops) {
        place(top, 0);
    }
    // Entries still unplaced lie on a loop with no top; each becomes a top with its issuer
    // cleared, since it is shown at depth 0.
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!placed[i]) {
            read[i].issuer.clear();
            place(i, 0);
        }
    }
    return inventory;
}

} // namespace sealbright
