#include "record/RecordSteps.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "base/TemporaryNames.h"
#include "base/TextLines.h"
#include "parameters/CertificatePaths.h"
#include "record/AuthorityRecord.h"
#include "x509/CertificateReader.h"
#include "x509/CrlReader.h"

#include <cctype>

namespace sealbright {
namespace {

// What the copy of the record holds for `serialHex` after a command that should have noted it in
// `state`: what is wrong, or nothing.
std::string EntryProblem(const std::string& copy, const std::string& serialHex, RecordState state) {
    const std::vector<RecordEntry> entries = ReadRecord(copy, EntryOfSerial(serialHex));
    const RecordEntry* entry = FindEntry(entries, serialHex);
    if (entry == nullptr) {
        return "the record has no entry for the serial " + serialHex;
    }
    if (entry->state != state) {
        return "the record does not hold the serial " + serialHex + " as " +
               (state == RecordState::Valid ? "valid" : "revoked");
    }
    return {};
}

// A hexadecimal number without its leading zeros, in upper case; empty when `text` holds
// anything but hexadecimal digits (or nothing).
std::string SignificantHex(std::string_view text) {
    if (text.empty() ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
        return {};
    }
    std::string hex = RecordSerial(text.substr(std::min(text.find_first_not_of('0'), text.size())));
    return hex.empty() ? "0" : hex;
}

// Whether the hexadecimal number `a` is greater than `b` (both SignificantHex).
bool HexGreater(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// The hexadecimal number one above `hex` (SignificantHex), in an even number of digits as
// `openssl ca` writes its numbers.
std::string NextHex(std::string hex) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    std::size_t i = hex.size();
    while (i > 0) {
        --i;
        const std::size_t digit = kDigits.find(hex[i]);
        if (digit + 1 < kDigits.size()) {
            hex[i] = kDigits[digit + 1];
            break;
        }
        hex[i] = '0';
        if (i == 0) {
            hex.insert(hex.begin(), '1');
        }
    }
    if (hex.size() % 2 != 0) {
        hex.insert(hex.begin(), '0');
    }
    return hex;
}

// The number of the authority's CRL in place, as SignificantHex; empty when there is none or it
// does not read (it is replaced then, and no client holds a number of it).
std::string CrlNumberInPlace(const std::string& name) {
    try {
        const CrlFacts crl = ReadCrl(CrlPath(name));
        return crl.crlNumberHex ? SignificantHex(*crl.crlNumberHex) : std::string();
    } catch (const ReadError&) {
        return {};
    }
}

// The number the number file holds, as SignificantHex; empty when there is none or it holds no
// number.
std::string CrlNumberInFile(const std::string& path) {
    try {
        return SignificantHex(Trimmed(ReadRegularFile(path, 1024, DisplayPath(path))));
    } catch (const ReadError&) {
        return {};
    }
}

// What is wrong with the CRL made from the copy of the record, or nothing. `above` is the number
// of the CRL it replaces (SignificantHex), or empty.
std::string CrlProblem(const std::string& crlFile, const std::string& shown,
                       const std::string& copy, const std::string& issuerFile,
                       const std::string& above) {
    const CrlFacts crl = ReadCrl(crlFile, shown);
    if (!IsCrlSignedBy(crl, ReadCertificate(issuerFile, "its issuer"))) {
        return "the new CRL is not signed by its issuer";
    }
    if (!crl.crlNumberHex || !crl.authorityKeyIdentifier) {
        return "the new CRL lacks its CRL number or authority key identifier";
    }
    // RFC 5280 5.2.3: the CRL number only grows, so that a client knows which CRL is newer.
    if (!above.empty() && !HexGreater(SignificantHex(*crl.crlNumberHex), above)) {
        return "the new CRL's number " + *crl.crlNumberHex +
               " is not above that of the CRL it replaces, " + above;
    }
    std::size_t revoked = 0;
    for (const RecordEntry& entry : ReadRecord(copy, RevokedEntries)) {
        ++revoked;
        const RevokedEntry* listed = crl.Find(entry.serial);
        if (listed == nullptr) {
            return "the new CRL does not list the serial " + entry.serial;
        }
        // A revocation without a reason may be listed with "unspecified" or with none.
        if (listed->reason != entry.reason &&
            !(entry.reason.empty() && listed->reason == "unspecified")) {
            return "the new CRL gives the serial " + entry.serial + " another reason";
        }
    }
    if (crl.revoked.size() != revoked) {
        return "the new CRL lists certificates the record does not hold as revoked";
    }
    return {};
}

// A command on the copy that opens the authority's key: data until it runs, so that a password the
// user gives for the issuer's key reaches it as it reaches the signature.
Step AuthorityStep(const OpenedRecord& record, std::string description, SigningCommand command) {
    Step step;
    step.description = std::move(description);
    step.kind = StepCommand{.command = std::move(command),
                            .outputOnFailure = true,
                            .tokenPin = record.authority.files.engine.has_value()};
    step.target = record.copy;
    step.namedAsWritten = false;
    return step;
}

// The certificates of the folder that the authority's key signed and that its record lacks: all
// of them, as it is called only for an authority that has no record yet.
std::vector<std::pair<std::string, CertificateFacts>>
NotRecorded(const RecordedAuthority& authority) {
    std::vector<std::pair<std::string, CertificateFacts>> missing;
    std::vector<RecordEntry> entries;
    CertificateFacts issuer;
    try {
        entries = ReadRecord(RecordPath(authority.name));
        issuer = ReadCertificate(CertificatePath(authority.name));
    } catch (const ReadError&) {
        // The operation says so when it reads them itself: the copy, the issuer check.
        return missing;
    }
    for (const std::string& name : CertificateNamesInFolder()) {
        if (name == authority.name) {
            continue;
        }
        try {
            CertificateFacts facts = ReadCertificate(CertificatePath(name));
            if (!facts.selfSigned && SameName(facts.issuer, issuer.subject) &&
                IsSignedBy(facts, issuer) && FindEntry(entries, facts.serialHex) == nullptr) {
                missing.emplace_back(name, std::move(facts));
            }
        } catch (const ReadError&) {
            // Not a certificate it can take in; `list` names it.
        }
    }
    return missing;
}

} // namespace

Step CrlStep(const OpenedRecord& record, const std::string& target, std::string_view days) {
    const std::string shown = DisplayPath(target);
    const std::string crl = TemporaryNameFor(target);
    Step step = AuthorityStep(record, "make the CRL " + shown + " from " + record.shownRecord,
                              GenerateCrlCommand(record.authority, crl, days));
    step.madeFile = crl;
    step.target = target;
    step.mode = 0644;
    step.check = [crl, shown, copy = record.copy, issuer = record.authority.files.certificate,
                  above = record.crlNumberInPlace] {
        return CrlProblem(crl, shown, copy, issuer, above);
    };
    return step;
}

std::string RecordSerial(std::string_view serial) {
    if (serial.starts_with("0x") || serial.starts_with("0X")) {
        serial.remove_prefix(2);
    }
    std::string hex(serial);
    for (char& digit : hex) {
        digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    }
    return hex;
}

OpenedRecord OpenRecord(const RecordedAuthority& authority) {
    OpenedRecord record;
    const std::string path = RecordPath(authority.name);
    const bool recordExists = Exists(path);
    // Read before anything runs: a damaged line is refused here, naming the record, and not by
    // the OpenSSL program, which would name the copy.
    try {
        ReadRecord(path, NoEntries);
    } catch (const ReadError& error) {
        // One that is no regular file or cannot be read is named by the step that copies it.
        if (error.Problem() == ReadProblem::Malformed) {
            throw InputError(std::string(error.what()));
        }
    }
    record.shownRecord = DisplayPath(path);
    // Names of their own beside the record, without the authority's name: the configuration
    // names the copy, and OpenSSL's configuration syntax would read a "$" of a name as a variable.
    record.copy = TemporaryNameFor(std::string(kCertificateFolder) + "/record.index.txt");
    const std::string configurationTarget = std::string(kCertificateFolder) + "/record.cnf";
    record.authority = {TemporaryNameFor(configurationTarget), authority.files, authority.password};
    if (authority.crlNumber) {
        record.crlNumberCopy =
            TemporaryNameFor(std::string(kCertificateFolder) + "/record.crlnumber");
    }

    Step configuration;
    configuration.description = "write the configuration of " + record.shownRecord;
    configuration.kind = StepText{AuthorityConfiguration(record.copy, record.crlNumberCopy)};
    configuration.madeFile = record.authority.configuration;
    configuration.target = configurationTarget;
    configuration.putInPlace = false;
    record.steps.push_back(std::move(configuration));

    Step copy;
    copy.description = "copy the record " + record.shownRecord;
    copy.kind = StepCopy{authority.startFrom.empty() ? path : authority.startFrom};
    copy.madeFile = record.copy;
    copy.target = path;
    copy.mode = 0644;
    copy.namedAsWritten = false;
    // `openssl ca` writes "<record>.new" and "<record>.attr.new", then renames the record to
    // "<record>.old" and the new one to the record, and the same for the attributes.
    copy.alsoStaged = {{record.copy + ".new", path + ".new", false},
                       {record.copy + ".old", path + ".old", false},
                       {record.copy + ".attr.new", path + ".attr.new", false},
                       {record.copy + ".attr.old", path + ".attr.old", false}};
    record.steps.push_back(std::move(copy));

    // The attributes ("unique_subject = no") are copied too, not started empty: `openssl ca
    // -gencrl` does not write them, and an empty file put in place would make the OpenSSL
    // program's own `openssl ca` refuse a second certificate of one subject.
    const std::string attributesPath = RecordAttributesPath(authority.name);
    Step attributes;
    attributes.description = "copy the attributes " + DisplayPath(attributesPath);
    attributes.kind = StepCopy{attributesPath};
    attributes.madeFile = record.copy + ".attr";
    attributes.target = attributesPath;
    attributes.mode = 0644;
    attributes.namedAsWritten = false;
    record.steps.push_back(std::move(attributes));

    if (authority.crlNumber) {
        const std::string numberPath = CrlNumberPath(authority.name);
        const std::string shownNumber = DisplayPath(numberPath);
        Step number;
        number.madeFile = record.crlNumberCopy;
        number.target = numberPath;
        number.mode = 0644;
        number.namedAsWritten = false;
        // `openssl ca -gencrl` writes "<number>.new", then renames the number to "<number>.old"
        // and the new one to the number.
        number.alsoStaged = {{record.crlNumberCopy + ".new", numberPath + ".new", false},
                             {record.crlNumberCopy + ".old", numberPath + ".old", false}};
        record.crlNumberInPlace = CrlNumberInPlace(authority.name);
        const std::string inFile = CrlNumberInFile(numberPath);
        if (!authority.crlNumberFrom.empty()) {
            number.description = "copy the CRL number " + DisplayPath(authority.crlNumberFrom);
            number.kind = StepCopy{authority.crlNumberFrom};
        } else if (!record.crlNumberInPlace.empty() &&
                   (inFile.empty() || !HexGreater(inFile, record.crlNumberInPlace))) {
            // A number file lost, or put back from an old copy: the next CRL is numbered above
            // the one clients hold (RFC 5280 5.2.3), whatever the file says.
            number.description = "set the CRL number " + shownNumber + " above that of " +
                                 DisplayPath(CrlPath(authority.name));
            number.kind = StepText{NextHex(record.crlNumberInPlace) + "\n"};
        } else if (Exists(numberPath)) {
            number.description = "copy the CRL number " + shownNumber;
            number.kind = StepCopy{numberPath};
        } else {
            number.description = "start the CRL number " + shownNumber;
            number.kind = StepCommand{.command = FirstCrlNumberCommand(record.crlNumberCopy),
                                      .outputOnFailure = true};
        }
        record.steps.push_back(std::move(number));
    }

    // Taking in is the step that starts a record: an authority made before records were kept
    // (or moved in) has certificates of the folder it signed. Once the record exists, it holds
    // what the authority signed here, and no operation reads the folder's certificates for it:
    // their cost would grow with the folder.
    if (authority.existing && !recordExists) {
        const std::string shownAuthority = DisplayPath(CertificatePath(authority.name));
        for (const auto& [name, facts] : NotRecorded(authority)) {
            const std::string certificate = CertificatePath(name);
            const std::string shown = DisplayPath(certificate);
            Step takeIn = AuthorityStep(record, "take " + shown + " into " + record.shownRecord,
                                        RecordValidCommand(record.authority, certificate));
            takeIn.check = [copy = record.copy, serial = facts.serialHex] {
                return EntryProblem(copy, serial, RecordState::Valid);
            };
            record.steps.push_back(std::move(takeIn));
            record.takenIn.push_back(shown + " taken into the record of " + shownAuthority);
        }
    }
    return record;
}

Step RecordValidStep(const OpenedRecord& record, const std::string& certificate,
                     std::string_view shown, std::string_view serial) {
    Step step = AuthorityStep(record, "record " + std::string(shown) + " in " + record.shownRecord,
                              RecordValidCommand(record.authority, certificate));
    step.check = [copy = record.copy, hex = RecordSerial(serial)] {
        return EntryProblem(copy, hex, RecordState::Valid);
    };
    return step;
}

Step RecordRevokedStep(const OpenedRecord& record, const std::string& certificate,
                       std::string_view shown, std::string_view serialHex,
                       std::string_view reason) {
    Step step = AuthorityStep(record, "revoke " + std::string(shown) + " in " + record.shownRecord,
                              RevokeCommand(record.authority, certificate, reason));
    step.check = [copy = record.copy, hex = std::string(serialHex)] {
        return EntryProblem(copy, hex, RecordState::Revoked);
    };
    return step;
}

} // namespace sealbright
