/*
 * Reads the index record that OpenSSL's ca command keeps for an authority, builds the paths of
 * that record and its companion files, and finds entries by serial. ReadRecord reads the whole
 * file and splits each nonblank line into tab-separated Fields held as views. It checks each line
 * with LineProblem and copies only the entries a RecordFilter keeps. A malformed line throws
 * ReadError naming the file, the line number and the line. Serials are matched with leading zeros
 * dropped, and RecordTime turns the record's times into seconds since the epoch.
 */
#include "record/AuthorityRecord.h"

#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/TextLines.h"
#include "parameters/CertificatePaths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace sealbright {
namespace {

// Far above any record Sealbright's folders hold: a line is about 100 bytes.
constexpr std::size_t kRecordLimit = 256 * 1024 * 1024;

// An all-zero string such as "000" gives "0", so zero serials of any length compare equal; "00A1"
// gives "A1".
std::string_view WithoutLeadingZeros(std::string_view hex) {
    const std::size_t first = hex.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : hex.substr(first);
}

// The tab-separated fields of a line, as views into it: a record's lines are read without a copy
// of their fields, since an authority's record grows with what it issued. `count` says how many
// the line has, more than six included.
struct Fields {
    // Only the first six fields are stored; later ones are still counted, so LineProblem can
    // report their number.
    std::array<std::string_view, 6> field;
    std::size_t count = 0;

    // For the last field, tab is npos, so tab - start is huge and substr takes the rest of the
    // line; "a\t\tb" gives "a", an empty view and "b", with count 3.
    explicit Fields(std::string_view line) {
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            if (count < field.size()) {
                field[count] = line.substr(start, tab - start);
            }
            ++count;
            if (tab == std::string_view::npos) {
                return;
            }
            start = tab + 1;
        }
    }
    std::string_view operator[](std::size_t i) const { return field[i]; }
};

// Only the length, the final Z and the digits are checked here; RecordTime does the converting.
bool IsTime(std::string_view time) {
    // UTCTime or GeneralizedTime, as `openssl ca` writes them: "261227172355Z".
    return (time.size() == 13 || time.size() == 15) && time.back() == 'Z' &&
           std::all_of(time.begin(), time.end() - 1,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// What makes the fields of a line no line of OpenSSL's record, or nothing: the state, the
// expiry, the revocation (with a reason or none) and the serial are what the operations read.
std::string LineProblem(const Fields& fields) {
    if (fields.count != 6) {
        return std::to_string(fields.count) + " fields where it has 6";
    }
    // The state must be exactly one character, one of V, R or E.
    if (fields[0].size() != 1 ||
        std::string_view("VRE").find(fields[0][0]) == std::string_view::npos) {
        return "its state is not V, R or E";
    }
    if (!IsTime(fields[1])) {
        return "its expiry is not a time";
    }
    // The revocation field may be "time,reason"; only the part before the first comma has to be a
    // time.
    const std::string_view revoked = fields[2].substr(0, fields[2].find(','));
    // The bool comparison enforces both directions: an R line needs a revocation time, and a V or
    // E line must have none.
    if ((fields[0] == "R") != !revoked.empty() || (!revoked.empty() && !IsTime(revoked))) {
        return fields[0] == "R" ? "it is revoked without a time of revocation"
                                : "it has a time of revocation without being revoked";
    }
    // Fields 4 and 5 are not checked; any text there passes.
    if (fields[3].empty() || !std::all_of(fields[3].begin(), fields[3].end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return "its serial is not hexadecimal digits";
    }
    return {};
}

} // namespace

// For authority "root" this gives kCertificateFolder followed by "/root.index.txt".
std::string RecordPath(std::string_view authorityName) {
    return std::string(kCertificateFolder) + "/" + std::string(authorityName) + ".index.txt";
}

std::string RecordAttributesPath(std::string_view authorityName) {
    return RecordPath(authorityName) + ".attr";
}

std::string CrlNumberPath(std::string_view authorityName) {
    return std::string(kCertificateFolder) + "/" + std::string(authorityName) + ".crlnumber";
}

// Keeps every entry, whatever its state or serial.
std::vector<RecordEntry> ReadRecord(const std::string& path) {
    return ReadRecord(path, [](RecordState, std::string_view) { return true; });
}

// Keeps only revoked entries; the serial is ignored.
bool RevokedEntries(RecordState state, std::string_view /*serial*/) {
    return state == RecordState::Revoked;
}

// Keeps nothing, for a caller that only needs the record validated.
bool NoEntries(RecordState /*state*/, std::string_view /*serial*/) {
    return false;
}

// The wanted serial is copied into the lambda, so serialHex need not outlive the filter; "0a1"
// matches "A1", since leading zeros and letter case are ignored.
RecordFilter EntryOfSerial(std::string_view serialHex) {
    return [wanted = std::string(WithoutLeadingZeros(serialHex))](RecordState,
                                                                  std::string_view serial) {
        const std::string_view significant = WithoutLeadingZeros(serial);
        return significant.size() == wanted.size() &&
               std::equal(significant.begin(), significant.end(), wanted.begin(),
                          [](char a, char b) {
                              return std::toupper(static_cast<unsigned char>(a)) ==
                                     std::toupper(static_cast<unsigned char>(b));
                          });
    };
}

std::vector<RecordEntry> ReadRecord(const std::string& path, const RecordFilter& keep) {
    struct stat info {};
    // Only a missing file gives an empty record; any other lstat failure falls through to the read
    // below.
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        return {};
    }
    const std::string shown = DisplayPath(path);
    const std::string text = ReadRegularFile(path, kRecordLimit, shown);
    std::vector<RecordEntry> entries;
    std::size_t number = 0;
    for (const std::string_view line : SplitLines(text)) {
        // Blank lines are counted too, so the number in an error matches the line in the file.
        ++number;
        if (line.empty()) {
            continue;
        }
        const Fields fields(line);
        if (const std::string problem = LineProblem(fields); !problem.empty()) {
            throw ReadError(ReadProblem::Malformed, shown + ", line " + std::to_string(number) +
                                                        ", is not a line of a record of OpenSSL's "
                                                        "ca command (" +
                                                        problem + "): \"" + std::string(line) +
                                                        "\"");
        }
        const RecordState state = fields[0] == "V"   ? RecordState::Valid
                                  : fields[0] == "R" ? RecordState::Revoked
                                                     : RecordState::Expired;
        // The filter sees the serial as written, before it is upper-cased below.
        if (!keep(state, fields[3])) {
            continue;
        }
        RecordEntry& entry = entries.emplace_back();
        entry.state = state;
        entry.expires = fields[1];
        // Without a comma, revoked is the whole field and reason keeps its default.
        const std::size_t comma = fields[2].find(',');
        entry.revoked = fields[2].substr(0, comma);
        if (comma != std::string_view::npos) {
            entry.reason = fields[2].substr(comma + 1);
        }
        // OpenSSL writes upper case; a record edited by hand may hold lower case, the same
        // number.
        entry.serial = fields[3];
        for (char& digit : entry.serial) {
            digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
        }
        entry.subject = fields[5];
    }
    return entries;
}

std::optional<std::time_t> RecordTime(std::string_view written) {
    if ((written.size() != 13 && written.size() != 15) || !written.ends_with('Z')) {
        return std::nullopt;
    }
    const std::string_view digits = written.substr(0, written.size() - 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (const char digit : digits.substr(at, length)) {
            value = value * 10 + (digit - '0');
        }
        return value;
    };
    std::tm parts{};
    std::size_t at = 0;
    // Twelve digits are UTCTime: "49" gives tm_year 149 and "50" gives tm_year 50; fifteen digits
    // carry a four-digit year.
    if (digits.size() == 12) {
        // RFC 5280 4.1.2.5.1: two digits of the year, 50 to 99 for 1950 to 1999.
        const int year = number(0, 2);
        parts.tm_year = (year >= 50 ? 1900 + year : 2000 + year) - 1900;
        at = 2;
    } else {
        parts.tm_year = number(0, 4) - 1900;
        at = 4;
    }
    parts.tm_mon = number(at, 2) - 1;
    parts.tm_mday = number(at + 2, 2);
    parts.tm_hour = number(at + 4, 2);
    parts.tm_min = number(at + 6, 2);
    parts.tm_sec = number(at + 8, 2);
    // timegm reads the parts as UTC, matching the trailing Z.
    return ::timegm(&parts);
}

// Compares case-sensitively after dropping leading zeros; entries from ReadRecord hold upper case,
// so letters in serialHex must be upper case to match. The pointer points into entries and stays
// valid only while the vector is unchanged.
const RecordEntry* FindEntry(const std::vector<RecordEntry>& entries, std::string_view serialHex) {
    const std::string_view wanted = WithoutLeadingZeros(serialHex);
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const RecordEntry& entry) {
        return WithoutLeadingZeros(entry.serial) == wanted;
    });
    return found == entries.end() ? nullptr : &*found;
}

} // namespace sealbright
