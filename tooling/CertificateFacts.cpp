/*
 * Turns the text the OpenSSL program prints for one certificate into CertificateFacts.
 * CertificateFactsCommand asks for the full text plus serial, start and end dates, with names
 * printed one attribute per line under long names. ReadCertificateFacts runs that command and
 * hands its output to ParseCertificateFacts. The parser goes line by line on trimmed text; for a
 * section heading it takes the more indented lines below it through Block and splits comma lists
 * with SplitList. Dates go through ParseOpenSSLTime, which reads fixed columns and converts them
 * with timegm.
 */
#include "CertificateFacts.h"

#include "TextLines.h"

#include "CertificatePaths.h"
#include "OpenSSLProgram.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace sealbright {
namespace {

std::size_t Indent(std::string_view line) {
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') {
        ++indent;
    }
    return indent;
}

// Splits at commas, trims each item and drops empty ones, so "a, ,b" gives "a" and "b".
std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        if (!item.empty()) {
            items.emplace_back(item);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return items;
}

// Reads the leading digits and ignores what follows, so "2048 bit)" gives 2048; text that does not
// start with a number leaves the -1, which callers treat as invalid.
int Number(std::string_view text) {
    int value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The lines indented below line `i`, joined by line feeds.
std::string Block(const std::vector<std::string_view>& lines, std::size_t i) {
    std::string block;
    const std::size_t indent = Indent(lines[i]);
    // Stops at the first line not indented deeper than line i, so a following heading at the same
    // depth ends the block.
    for (std::size_t j = i + 1; j < lines.size() && Indent(lines[j]) > indent; ++j) {
        block.append(block.empty() ? "" : "\n").append(Trimmed(lines[j]));
    }
    return block;
}

} // namespace

bool CertificateFacts::HasPurpose(std::string_view purpose) const {
    return std::find(extendedKeyUsage.begin(), extendedKeyUsage.end(), purpose) !=
           extendedKeyUsage.end();
}

Command CertificateFactsCommand(const std::string& path) {
    return Command{{OpenSSLProgram(), "x509", "-in", path, "-noout", "-text", "-serial",
                    "-startdate", "-enddate", "-nameopt", "utf8,sep_multiline,lname"},
                   std::nullopt};
}

std::optional<std::time_t> ParseOpenSSLTime(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    text = Trimmed(text);
    // The columns are fixed: month at 0, day at 4 (padded with a blank below 10, hence Trimmed),
    // hour, minute and second at 7, 10 and 13, year at 16, then " GMT". At least 24 characters are
    // needed to reach them all.
    if (text.size() < 24 || !text.ends_with(" GMT")) {
        return std::nullopt;
    }
    const auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(0, 3));
    if (month == kMonths.end()) {
        return std::nullopt;
    }
    std::tm time{};
    time.tm_mon = static_cast<int>(month - kMonths.begin());
    time.tm_mday = Number(Trimmed(text.substr(4, 2)));
    time.tm_hour = Number(text.substr(7, 2));
    time.tm_min = Number(text.substr(10, 2));
    time.tm_sec = Number(text.substr(13, 2));
    time.tm_year = Number(text.substr(16, 4)) - 1900;
    // Number gives -1 for non-digits, so these checks refuse unreadable fields; upper bounds are
    // not checked here.
    if (time.tm_mday < 1 || time.tm_hour < 0 || time.tm_min < 0 || time.tm_sec < 0 ||
        time.tm_year < 0) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, which matches the GMT suffix.
    return ::timegm(&time);
}

std::optional<CertificateFacts> ParseCertificateFacts(std::string_view text,
                                                      std::string displayPath) {
    CertificateFacts facts;
    facts.path = std::move(displayPath);
    const std::vector<std::string_view> lines = SplitLines(text);
    bool serial = false;
    bool start = false;
    bool end = false;
    bool key = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = Trimmed(lines[i]);
        // Extension headings may carry ": critical", and that form must match too.
        const auto heading = [&](std::string_view name) {
            return line == std::string(name) + ":" || line == std::string(name) + ": critical";
        };
        if (line.starts_with("serial=")) {
            // A leading minus moves into serialNegative, so "-01" keeps "01"; an empty number
            // leaves serial unset, and parsing then fails.
            std::string_view digits = line.substr(7);
            facts.serialNegative = digits.starts_with('-');
            if (facts.serialNegative) {
                digits.remove_prefix(1);
            }
            facts.serialHex = std::string(digits);
            serial = !digits.empty();
        } else if (line.starts_with("notBefore=")) {
            if (const auto time = ParseOpenSSLTime(line.substr(10))) {
                facts.notBefore = *time;
                start = true;
            }
        } else if (line.starts_with("notAfter=")) {
            if (const auto time = ParseOpenSSLTime(line.substr(9))) {
                facts.notAfter = *time;
                end = true;
            }
        } else if (line == "Subject:") {
            facts.subject = Block(lines, i);
            // Each attribute sits on its own line of the block, and a later commonName overwrites
            // an earlier one.
            for (const std::string_view attribute : SplitLines(facts.subject)) {
                if (attribute.starts_with("commonName=")) {
                    facts.commonName = std::string(attribute.substr(11));
                }
            }
        } else if (line == "Issuer:") {
            facts.issuer = Block(lines, i);
        } else if (line.starts_with("Public Key Algorithm:")) {
            facts.keyAlgorithm = std::string(Trimmed(line.substr(21)));
            key = true;
        } else if (line.find("Public-Key: (") != std::string_view::npos && facts.keyBits == 0) {
            facts.keyBits = Number(line.substr(line.find('(') + 1));
        } else if (heading("X509v3 Subject Alternative Name")) {
            facts.hasSubjectAltName = true;
            // Entries other than DNS and IP Address are ignored, but hasSubjectAltName is set all
            // the same.
            for (const std::string& name : SplitList(Block(lines, i))) {
                if (name.starts_with("DNS:")) {
                    facts.dnsNames.push_back(name.substr(4));
                } else if (name.starts_with("IP Address:")) {
                    facts.ipAddresses.push_back(name.substr(11));
                }
            }
        } else if (heading("X509v3 Extended Key Usage")) {
            facts.hasExtendedKeyUsage = true;
            facts.extendedKeyUsage = SplitList(Block(lines, i));
        } else if (heading("X509v3 Key Usage")) {
            facts.keyUsage = Block(lines, i);
        } else if (heading("X509v3 Basic Constraints")) {
            // pathLength stays empty without a "pathlen:" item; an unreadable value becomes -1.
            for (const std::string& item : SplitList(Block(lines, i))) {
                if (item == "CA:TRUE") {
                    facts.isCA = true;
                } else if (item.starts_with("pathlen:")) {
                    facts.pathLength = Number(std::string_view(item).substr(8));
                }
            }
        } else if (heading("X509v3 Subject Key Identifier")) {
            facts.hasSubjectKeyIdentifier = true;
        } else if (heading("X509v3 Authority Key Identifier")) {
            facts.hasAuthorityKeyIdentifier = true;
        }
    }
    // Subject, issuer and extensions may be missing, but a serial, both dates and a key algorithm
    // must have been read.
    if (!serial || !start || !end || !key) {
        return std::nullopt;
    }
    return facts;
}

std::optional<CertificateFacts>
ReadCertificateFacts(const std::string& path, const CancelToken* cancel, std::string& error) {
    RunOptions options;
    options.cancel = cancel;
    const RunResult result = RunAndCapture(CertificateFactsCommand(path), options);
    // A run that did not succeed and output that does not parse give different messages; error is
    // left untouched on success.
    if (!result.Succeeded()) {
        error =
            "cannot read " + std::string(DisplayPath(path)) + " (" + DescribeEnding(result) + ")";
        return std::nullopt;
    }
    auto facts = ParseCertificateFacts(result.output, std::string(DisplayPath(path)));
    if (!facts) {
        error = "cannot read " + std::string(DisplayPath(path)) + " as a certificate";
    }
    return facts;
}

} // namespace sealbright
