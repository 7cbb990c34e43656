#pragma once

#include "x509/CertificateFacts.h"

#include <ctime>
#include <string>
#include <vector>

namespace sealbright {

// Where a certificate stands in the hierarchy: a root signs itself, a sub CA is an authority that
// another signed, a leaf is no authority.
enum class Role { Root, Sub, Leaf };
// "root", "sub", "leaf".
std::string RoleName(Role role);

// A certificate that its issuer's record holds as revoked is "revoked", or "superseded" when the
// reason is that it was renewed (a root: when the record of a root of the folder with its name
// holds it so, since a renewed root is its own issuer); otherwise it is valid, expiring or expired
// by its dates.
enum class Status { Valid, Expiring, Expired, Revoked, Superseded };
// "valid", "expiring", "expired", "revoked", "superseded".
std::string StatusName(Status status);

// Certificates that end within this many days are "expiring".
inline constexpr long long kExpiringDays = 30;

// One certificate of the certificate folder.
struct InventoryEntry {
    std::string name; // "User" for Certs/User.crt
    Role role = Role::Leaf;
    // The name of the certificate of the folder that signs it; empty for a root, and for a
    // certificate whose issuer is not in the folder. Hierarchy's one answer.
    std::string issuer;
    int depth = 0; // 0 for a root or a certificate without its issuer here, one more per level
    CertificateFacts facts;
    long long daysLeft = 0; // whole days from now to its end, negative once it has ended
    Status status = Status::Valid;
    // The reason its issuer's record gives for its revocation ("keyCompromise"); empty when it is
    // not revoked or no reason was given.
    std::string revocationReason;
    // Where its key lives: "file" (Certs/NAME.key), or "token:LABEL" for an authority whose key
    // is on a token (Certs/NAME.keyref, KeyPlaceName).
    std::string keyPlace = "file";
};

// What the certificate folder holds: every "*.crt" of ./Certs that the reader reads, as a tree in
// order (each root, or certificate without its issuer in the folder, then what it signs, depth
// first, siblings by name), and one line for each file that does not read ("Certs/x.crt is not a
// certificate: ...") and each record of an authority that does not. A certificate signed by two
// certificates of the folder (a root and its renewal, say) is placed under its issuer as Hierarchy
// finds it, the one every operation finds.
// A record of where a key lives that does not read is a problem line too.
struct Inventory {
    std::vector<InventoryEntry> entries;
    std::vector<std::string> problems;
};
Inventory ReadInventory(std::time_t now);

// "2026-12-17T15:02:03Z"
std::string IsoTime(std::time_t time);

// The subject alternative names as one list, DNS names first, then addresses, then mail
// addresses and URIs, each as the certificate holds it.
std::vector<std::string> NamesOf(const CertificateFacts& facts);

} // namespace sealbright
