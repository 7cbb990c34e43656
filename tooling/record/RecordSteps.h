#pragma once

#include "openssl/AuthorityCommands.h"
#include "openssl/OpenSSLCommands.h"
#include "step/Step.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// An authority whose record an operation changes.
struct RecordedAuthority {
    std::string name;     // "sub_CA": its record is RecordPath(name)
    IssuerFiles files;    // its certificate and key while the operation runs
    std::string password; // opens its key; empty for none
    // Whether it existed before the operation: when it has no record yet, the certificates of
    // the folder that its key signed are then taken into the new one.
    bool existing = true;
    // Whether the operation makes a CRL: the number of the authority's CRLs is then staged with
    // the record, and started when it has none.
    bool crlNumber = false;
    // The record the copy starts from instead of the authority's own (easy-rsa's index.txt, for
    // an authority taken in with it); and the same for its CRL number. Empty: its own.
    std::string startFrom{};
    std::string crlNumberFrom{};
};

// An authority's record, opened for the commands of one operation: they change a copy of it,
// which the commit puts in place with the operation's other files (or drops with them).
struct OpenedRecord {
    // The configuration, the copy, and each certificate of the folder taken in as valid.
    std::vector<Step> steps;
    RecordAuthority authority; // for the commands on the copy
    std::string copy;          // where the copy is while the operation runs
    std::string shownRecord;   // "Certs/sub_CA.index.txt"
    std::string crlNumberCopy; // where the CRL number is while the operation runs; or empty
    // The number of the CRL in place (hexadecimal, upper case, no leading zeros), which the new
    // CRL's must be above; empty when there is none.
    std::string crlNumberInPlace;
    // For the log once the operation is done: "Certs/User.crt taken into the record of
    // Certs/sub_CA.crt".
    std::vector<std::string> takenIn;
};
// Decides what the record lacks when the operation is planned: every certificate of the folder
// that the authority signed when it has no record yet, nothing once it has one.
OpenedRecord OpenRecord(const RecordedAuthority& authority);

// The step that notes a new certificate (at `certificate` while the operation runs, `shown` in
// messages, its "-set_serial" value `serial`) in the opened record as valid, checked there
// afterwards.
Step RecordValidStep(const OpenedRecord& record, const std::string& certificate,
                     std::string_view shown, std::string_view serial);

// The step that notes a certificate of the folder (at `certificate`, `shown` in messages, its
// serial `serialHex` as CertificateFacts holds it) in the opened record as revoked for `reason`
// (one of OpenSSL's -crl_reason words: "keyCompromise", "superseded", ...), checked there
// afterwards.
Step RecordRevokedStep(const OpenedRecord& record, const std::string& certificate,
                       std::string_view shown, std::string_view serialHex, std::string_view reason);

// The step that makes the authority's CRL from the opened record (opened with `crlNumber`), for
// `target` ("./Certs/sub_CA.crl"), valid for `days`: read back, it must be signed by the
// authority, carry its CRL number (above that of the CRL in place, RFC 5280 5.2.3) and key
// identifier, and list exactly the certificates the
// record holds as revoked, each with its reason.
Step CrlStep(const OpenedRecord& record, const std::string& target, std::string_view days);

// The serial's hexadecimal digits in upper case, without "0x": as the record holds them.
std::string RecordSerial(std::string_view serial);

} // namespace sealbright
