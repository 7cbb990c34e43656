#pragma once

#include "record/AuthorityRecord.h"
#include "x509/CertificateFacts.h"

#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// What the record of a certificate's issuer says of it.
struct Standing {
    bool revoked = false; // the record holds it as revoked, for whatever reason
    std::string reason;   // "keyCompromise", "superseded"; empty when none was given

    // Renewed: the record holds it as revoked because a renewal replaced it.
    bool Superseded() const { return revoked && reason == "superseded"; }
    // Neither superseded nor revoked.
    bool InForce() const { return !revoked; }
};

// One certificate authority of the certificate folder.
struct Authority {
    std::string name; // "sub_CA" for Certs/sub_CA.crt; "sub_CA.1F03..." for a renewal's kept copy
    // The authority whose record it signs into (RecordPath): its own name, or the name of the
    // authority a kept copy was renewed into ("sub_CA" for "sub_CA.1F03...").
    std::string recordName;
    bool kept = false; // Certs/NAME.SERIAL.crt, the copy a renewal of Certs/NAME.crt kept
    // Found by its name alone: it keeps a record (Certs/NAME.index.txt), its key is on a token
    // (Certs/NAME.keyref), or it is the kept copy of such an authority.
    bool named = false;
    CertificateFacts facts;
};

// The one answer to "who issued this" in the certificate folder, asked by every operation.
//
// A certificate's issuer is, among the folder's CA certificates whose subject is its issuer's
// name and whose key verifies its signature (with the authority key identifier equal to the
// subject key identifier where both exist), first one found by its name (Authority::named), then
// one in force (neither superseded nor revoked in its own issuer's record) before one that is not
// and before a kept copy, then the one that ends last, then the first by name. So a renewed
// authority's kept copy issues only what the authority in force does not verify. A self-signed
// certificate is a root: it has no issuer.
//
// A certificate's standing comes from its issuer's record (Certs/NAME.index.txt under the
// issuer's name, the kept copy's own authority for a kept copy); a root's from the records of the
// folder's roots of its name, since a renewed root is its own issuer.
//
// The authorities found by name are read first; the other certificates of the folder only when
// none of those issued the certificate asked about, so an operation in a folder made by Sealbright
// opens the authorities' certificates and records, never every leaf.
class Hierarchy {
public:
    // The folder's authorities, read as they are needed.
    static Hierarchy OfFolder();
    // The authorities among certificates read already (every certificate of the folder, as the
    // inventory reads them: NAME and its facts); nothing else is read but records.
    static Hierarchy OfCertificates(const std::vector<std::pair<std::string, CertificateFacts>>&);

    // The certificate's issuer, or null for a root and a certificate whose issuer is not in the
    // folder.
    const Authority* IssuerOf(const CertificateFacts& certificate);
    // Its issuers, the nearest first, up to a root or the last one the folder holds; a loop of
    // cross-signed authorities ends where it would come back.
    std::vector<const Authority*> IssuersOf(const CertificateFacts& certificate);
    // The authority that signs a renewal of the certificate: its issuer's own authority (for a
    // kept copy, the authority it was renewed into, whose key may be another), or, when no
    // certificate of the folder issued it (the authority was replaced), the authority in force
    // with its issuer's name that ends last. Null when there is none; never for a root.
    const Authority* RenewingAuthorityOf(const CertificateFacts& certificate);
    // What its issuer's record says of it: in force when the record lacks it, and when its issuer
    // is not in the folder.
    Standing StandingOf(const CertificateFacts& certificate);

    // The authorities found by their name (Authority::named), a renewal's kept copies left out:
    // those that keep a record of their own, read without opening any other certificate.
    std::vector<const Authority*> NamedAuthorities() const;

    // A record that does not read, once each: "Certs/sub_CA.index.txt is not a record ...".
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    Hierarchy() = default;
    void Add(const std::string& name, const CertificateFacts& facts);
    // Reads the folder's certificates not read yet, once.
    void ReadTheRest();
    const Authority* BestIssuer(const CertificateFacts& certificate);
    const std::vector<RecordEntry>* Record(const std::string& name);

    std::deque<Authority> authorities_;
    std::set<std::string> read_;          // names read, authorities or not
    std::set<std::string> recordedNames_; // names with a record or a keyref
    bool complete_ = false;               // every certificate of the folder read
    std::map<std::string, std::vector<RecordEntry>> records_; // their revoked entries, by name
    std::set<std::string> unreadRecords_;
    std::map<std::string, const Authority*> issuers_; // by fingerprint
    std::map<std::string, Standing> standings_;       // by fingerprint
    std::set<std::string> deciding_;                  // fingerprints whose standing is being found
    std::vector<std::string> problems_;
};

// Whether Certs/NAME.crt is the copy a renewal kept of an authority or certificate BASE
// (NAME = BASE.SERIAL, the serial of `facts`): BASE then, else nothing.
std::optional<std::string> KeptBaseName(std::string_view name, const CertificateFacts& facts);

// "The issuer of Certs/other_CA.crt (CN=Lab Root) is not in Certs": the certificate's chain stops
// there.
std::string IssuerMissingMessage(const CertificateFacts& certificate);

} // namespace sealbright
