#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sealbright {

// The record of what an authority issued, in the database format of OpenSSL's `ca` command, so
// that the OpenSSL program itself revokes from it and makes CRLs: "./Certs/NAME.index.txt" for the
// authority NAME, with its attributes beside it in "./Certs/NAME.index.txt.attr". Only the OpenSSL
// program writes it; Sealbright reads it.
std::string RecordPath(std::string_view authorityName);
std::string RecordAttributesPath(std::string_view authorityName);
// The number of the authority's next CRL beside its record, "./Certs/NAME.crlnumber", in
// hexadecimal as `openssl ca` reads and writes it.
std::string CrlNumberPath(std::string_view authorityName);

enum class RecordState { Valid, Revoked, Expired };

// One line of a record.
struct RecordEntry {
    RecordState state = RecordState::Valid;
    std::string expires; // as the record writes it: "261227172355Z"
    std::string revoked; // when it was revoked, as written; empty unless revoked
    std::string reason;  // "superseded", "keyCompromise", ...; empty when none was given
    std::string serial;  // upper-case hexadecimal digits, as OpenSSL writes them
    std::string subject; // "/CN=User/O=Example"
};

// The entries of the record at `path`; none when there is no such file. Throws ReadError when it is
// no regular file or cannot be read, and when a line is not one of OpenSSL's (naming the file and
// the line's number). Serials are read in upper case, however the line writes them.
std::vector<RecordEntry> ReadRecord(const std::string& path);

// Which entries of a record a reader keeps, told each line's state and serial (as the line
// writes it, in either case): a record grows with what its authority issued, and an operation
// that asks about one certificate, or about the revoked ones, need not hold every entry.
using RecordFilter = std::function<bool(RecordState state, std::string_view serial)>;
// The record read and checked as above, every line of it, with only the entries `keep` takes.
std::vector<RecordEntry> ReadRecord(const std::string& path, const RecordFilter& keep);
// Filters: the entries revoked; the entry of one serial (hexadecimal digits, leading zeros or
// not); none, for a record that is read only to be checked.
bool RevokedEntries(RecordState state, std::string_view serial);
RecordFilter EntryOfSerial(std::string_view serialHex);
bool NoEntries(RecordState state, std::string_view serial);

// A time as a record writes it (UTCTime "261227172355Z", GeneralizedTime "20501227172355Z" from
// 2050 on), or nothing for a text that is neither.
std::optional<std::time_t> RecordTime(std::string_view written);

// The entry of a serial number (upper-case hexadecimal digits, leading zeros or not), or none.
const RecordEntry* FindEntry(const std::vector<RecordEntry>& entries, std::string_view serialHex);

} // namespace sealbright
