/*
 * Reads an import from one of four sources into an ImportSet, then has it planned and run: an
 * authority's certificate with its key, a PKCS #12 file, an easy-rsa PKI folder, or a certificate
 * that an authority issued. ImportReader holds the folder's readable certificates and their
 * hierarchy; its Add checks each certificate's name, duplicates, issuer, presence and expiry, and
 * the key is attached afterwards. ReadImport picks the reader step by ImportChoice::kind and
 * reports every refusal by throwing. Import takes the folder lock before any reading and runs the
 * plan under it, and ImportFiles turns refusals into messages.
 */
#include "operations/ImportOperation.h"

#include "base/InputError.h"
#include "base/Paths.h"
#include "base/ReadError.h"
#include "base/RegularFile.h"
#include "inventory/Hierarchy.h"
#include "operations/Refusals.h"
#include "parameters/CertificatePaths.h"
#include "parameters/ParameterChecks.h"
#include "plan/PlanExecution.h"
#include "plan/SignRequestPlan.h"
#include "record/AuthorityRecord.h"
#include "x509/CertificateReader.h"
#include "x509/Pkcs12Reader.h"
#include "x509/PrivateKey.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace sealbright {
namespace {

using KeyFrom = ImportedCertificate::KeyFrom;

// A CRL number is a few hexadecimal digits.
constexpr std::size_t kLargestCrlNumberFile = 1024;

// lstat does not follow links, so a symbolic link to a folder is not taken for a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Only ENOENT counts as absent: any other lstat failure, such as a denied search permission,
// counts as present. A dangling link counts as present too, because lstat looks at the link
// itself.
bool IsPresent(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The names of the files of `folder` that end in `extension`, without it, sorted; hidden files
// left out.
std::vector<std::string> FilesEndingIn(const std::string& folder, std::string_view extension) {
    std::vector<std::string> names;
    // The deleter closes the listing on every return. A folder that cannot be opened gives an
    // empty list rather than an error, so a PKI without an issued folder simply brings no leaves.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        return names;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        // The length test keeps a name from ending up empty; for example, "server.crt" with ".crt"
        // gives "server".
        if (!name.starts_with('.') && name.size() > extension.size() && name.ends_with(extension)) {
            names.emplace_back(name.substr(0, name.size() - extension.size()));
        }
    }
    // Sorting makes the order of Add calls, and so which file a duplicate-name refusal names
    // second, independent of readdir's order.
    std::sort(names.begin(), names.end());
    return names;
}

// "Dec 16 07:56:15 2027 GMT"
std::string EndedQuestion(const CertificateFacts& facts, const std::string& shown) {
    return shown + " ended on " + TimeText(facts.notAfter) +
           ", and clients refuse it and what it signs. Take it in all the same?";
}

// An authority Sealbright can sign with (RFC 5280 4.2.1.9 and 4.2.1.3).
void RequireAuthority(const CertificateFacts& facts, const std::string& shown) {
    // A certificate with no keyUsage extension passes; only one whose keyUsage is present and
    // lacks keyCertSign is refused below.
    if (!facts.IsCA()) {
        throw InputError(shown +
                         " is not a certificate authority (its basicConstraints lack CA:TRUE): "
                         "take a certificate an authority of the folder issued in with "
                         "--certificate");
    }
    if (facts.keyUsage && !facts.keyUsage->Has(KeyUsage::KeyCertSign)) {
        throw InputError(shown + " is no authority that signs certificates: its keyUsage lacks "
                                 "keyCertSign");
    }
}

// The certificates of the folder, as they read; those that do not read are left to `list`.
std::vector<std::pair<std::string, CertificateFacts>> FolderCertificates() {
    // A certificate that fails to read is dropped here, so it can neither be an issuer for the
    // hierarchy nor match FolderNameOf.
    std::vector<std::pair<std::string, CertificateFacts>> certificates;
    for (const std::string& name : CertificateNamesInFolder()) {
        try {
            certificates.emplace_back(name, ReadCertificate(CertificatePath(name)));
        } catch (const ReadError&) {
        }
    }
    return certificates;
}

class ImportReader {
public:
    // folder_ is declared before hierarchy_, so it is filled before the hierarchy is built from
    // it; reordering those fields would build the hierarchy from an empty list. parameters_ is a
    // reference, so the reader must not outlive the parameters.
    ImportReader(const CertParameters& parameters, std::time_t now)
        : parameters_(parameters), now_(now), folder_(FolderCertificates()),
          hierarchy_(Hierarchy::OfCertificates(folder_)) {}

    // Adds a certificate with its checks, and returns it for its key.
    ImportedCertificate& Add(CertificateFacts facts, std::string name, std::string shownSource) {
        // Names are compared only among this import's certificates; a clash with a file already in
        // the folder is handled through present and the plan's questions.
        CheckFileName("name", name);
        for (const ImportedCertificate& other : set_.certificates) {
            if (other.name == name) {
                throw InputError("Two certificates of the import would be " +
                                 DisplayPath(CertificatePath(name)) + ": " + other.shownSource +
                                 " and " + shownSource);
            }
        }
        ImportedCertificate imported;
        imported.name = std::move(name);
        imported.shownSource = std::move(shownSource);
        // A self-signed certificate needs no issuer. Any other must find one in the import or the
        // folder, or FindIssuer throws.
        if (!facts.selfSigned) {
            FindIssuer(facts, imported);
        }
        const std::string target = CertificatePath(imported.name);
        if (IsPresent(target)) {
            // A file that is not a certificate is left to the question that replaces it.
            try {
                // present is true only when the folder's file carries the same fingerprint; a
                // different certificate, or an unreadable file, leaves it false.
                imported.present = ReadCertificate(target).fingerprint == facts.fingerprint;
            } catch (const ReadError&) {
            }
        }
        // A certificate already in the folder with the same bytes raises no expiry question; any
        // other expired one queues its question in set_.expired.
        if (facts.notAfter < now_ && !imported.present) {
            set_.expired.push_back(EndedQuestion(facts, imported.shownSource));
        }
        imported.facts = std::move(facts);
        set_.certificates.push_back(std::move(imported));
        // The reference points into the vector, so it stays valid only until the next Add, which
        // may grow the vector; each caller finishes with it before adding again.
        return set_.certificates.back();
    }

    // Its key, from a file, checked to open and to be the certificate's.
    static void KeyFromFile(ImportedCertificate& imported, const std::string& path,
                            const std::string& password) {
        const std::string shown = DisplayPath(path);
        // A key that cannot be opened throws from OpenPrivateKey before the match is tested, and
        // the key fields are set only once both checks pass.
        if (!OpenPrivateKey(path, password, shown).Belongs(imported.facts)) {
            throw InputError(shown + " is not the key of " + imported.shownSource +
                             ": it belongs to another certificate");
        }
        imported.keyFrom = KeyFrom::File;
        imported.keySource = path;
        imported.keyPassword = password;
    }

    // A certificate without its key must not go beside a key of the folder that is not its own.
    void RequireNoOtherKey(const ImportedCertificate& imported) const {
        // The refusal applies only when no key comes with the certificate, the folder does not
        // already hold these very bytes, and a key file of that name exists.
        if (imported.keyFrom == KeyFrom::None && !imported.present &&
            IsPresent(KeyPath(imported.name))) {
            throw InputError(DisplayPath(KeyPath(imported.name)) + " exists, and " +
                             imported.shownSource +
                             " would not belong to that key: choose another name (--name)");
        }
    }

    // The folder's certificate with these very bytes, if there is one.
    std::string FolderNameOf(const CertificateFacts& facts) const {
        // Fingerprints are compared, so only byte-identical certificates match, and an empty name
        // means none does.
        for (const auto& [name, held] : folder_) {
            if (held.fingerprint == facts.fingerprint) {
                return name;
            }
        }
        return {};
    }

    // The default name of an authority: the root's for a root, the sub CA's for one the root
    // signs; another needs a name of its own.
    std::string AuthorityName(const CertificateFacts& facts, const std::string& chosen,
                              const std::string& shown) {
        // For example, with CAName "ca" and SubCAName "sub": a self-signed certificate becomes
        // "ca", one issued by the authority named "ca" becomes "sub", and any other needs --name.
        if (!chosen.empty()) {
            return chosen;
        }
        if (facts.selfSigned) {
            return parameters_.CAName;
        }
        ImportedCertificate probe;
        // probe is used only for its issuer and then discarded. FindIssuer throws when no issuer
        // exists, so this path never returns an empty name.
        FindIssuer(facts, probe);
        if (probe.issuer == parameters_.CAName) {
            return parameters_.SubCAName;
        }
        throw InputError(shown + " is signed by " + DisplayPath(CertificatePath(probe.issuer)) +
                         ", not by the root: give it a name with --name");
    }

    ImportSet& Set() { return set_; }

private:
    // The authority of the import or of the folder that signs it.
    void FindIssuer(const CertificateFacts& facts, ImportedCertificate& imported) {
        // The import's own authorities are searched first, so a root brought in the same import
        // signs before any folder authority. A match needs CA status, an issuer name matching the
        // subject, and a valid signature.
        for (const ImportedCertificate& other : set_.certificates) {
            if (other.facts.IsCA() && SameName(facts.issuer, other.facts.subject) &&
                IsSignedBy(facts, other.facts)) {
                imported.issuer = other.name;
                imported.issuerInFolder = false;
                return;
            }
        }
        // Of the folder's authorities, the one every operation takes for its issuer.
        if (const Authority* issuer = hierarchy_.IssuerOf(facts)) {
            imported.issuer = issuer->name;
            imported.issuerInFolder = true;
            return;
        }
        throw InputError(facts.path + " is signed by " +
                         (facts.issuer.text.empty() ? "an unnamed issuer" : facts.issuer.text) +
                         ", which is not in the folder: take its issuer in first");
    }

    const CertParameters& parameters_;
    std::time_t now_;
    std::vector<std::pair<std::string, CertificateFacts>> folder_;
    Hierarchy hierarchy_; // who issued what among folder_
    ImportSet set_;
};

void ReadAuthority(ImportReader& reader, const ImportChoice& choice) {
    const std::string shown = DisplayPath(choice.certificate);
    // The steps run in a fixed order: the authority checks, then the name, then Add, and the key
    // last, since KeyFromFile compares the key with the facts Add stored.
    CertificateFacts facts = ReadCertificate(choice.certificate, shown);
    RequireAuthority(facts, shown);
    std::string name = reader.AuthorityName(facts, choice.name, shown);
    ImportedCertificate& imported = reader.Add(std::move(facts), std::move(name), shown);
    ImportReader::KeyFromFile(imported, choice.key, choice.password);
}

void ReadCertificateIssued(ImportReader& reader, const ImportChoice& choice) {
    const std::string shown = DisplayPath(choice.certificate);
    CertificateFacts facts = ReadCertificate(choice.certificate, shown);
    // A self-signed certificate has no issuer to be recorded under, so it must come in as an
    // authority with its key.
    if (facts.selfSigned) {
        throw InputError(shown + " signs itself: take a root in with --ca and --key");
    }
    std::string name =
        choice.name.empty() ? DefaultCertificateName(choice.certificate) : choice.name;
    ImportedCertificate& imported = reader.Add(std::move(facts), std::move(name), shown);
    if (!choice.key.empty()) {
        ImportReader::KeyFromFile(imported, choice.key, choice.password);
    }
    reader.RequireNoOtherKey(imported);
    // A certificate that is already in the folder with the same bytes and already has its serial
    // in its issuer's record would add nothing, so it is refused.
    if (imported.issuerInFolder && imported.present) {
        const std::vector<RecordEntry> entries = ReadRecord(RecordPath(imported.issuer));
        if (FindEntry(entries, imported.facts.serialHex) != nullptr) {
            throw InputError(DisplayPath(CertificatePath(imported.name)) +
                             " is in the folder and in " +
                             DisplayPath(RecordPath(imported.issuer)) + " already");
        }
    }
}

void ReadPkcs12File(ImportReader& reader, const ImportChoice& choice,
                    const CertParameters& parameters) {
    const std::string shown = DisplayPath(choice.pkcs12);
    Pkcs12Facts file;
    try {
        file = ReadPkcs12(choice.pkcs12, choice.password, shown);
    } catch (const ReadError& error) {
        // Only a wrong password becomes a plain refusal here; other read problems propagate as
        // ReadError, which Import turns into InputError.
        if (error.Problem() != ReadProblem::WrongPassword) {
            throw;
        }
        throw InputError(choice.password.empty()
                             ? shown + " needs its password"
                             : shown + " does not open with the password given: it is wrong");
    }
    if (!file.keyBelongs) {
        throw InputError(shown + " holds a key that is not its certificate's");
    }
    CertificateFacts authority = ParseCertificate(file.certificateDer, shown);
    RequireAuthority(authority, shown);
    // Its root first, when it brings one that the folder lacks.
    for (const std::string& der : file.otherDers) {
        CertificateFacts other = ParseCertificate(der, shown);
        if (other.fingerprint == authority.fingerprint) {
            continue;
        }
        const std::string otherShown = "the certificate " + other.subject.text + " of " + shown;
        if (!other.selfSigned || !IsSignedBy(authority, other)) {
            reader.Set().notes.push_back(otherShown +
                                         " was left out: it is not the root that signs " +
                                         authority.subject.text);
            continue;
        }
        if (!reader.FolderNameOf(other).empty()) {
            continue;
        }
        RequireAuthority(other, otherShown);
        // The root is added before the authority so that AuthorityName and Add find it among the
        // import's own certificates. It brings no key, hence the check for a foreign key of the
        // same name.
        ImportedCertificate& root = reader.Add(std::move(other), parameters.CAName, otherShown);
        reader.RequireNoOtherKey(root);
    }
    std::string name = reader.AuthorityName(authority, choice.name, shown);
    ImportedCertificate& imported = reader.Add(std::move(authority), std::move(name), shown);
    imported.keyFrom = KeyFrom::Pkcs12;
    imported.keySource = choice.pkcs12;
    imported.keyPassword = choice.password;
    reader.Set().pkcs12Legacy = file.Legacy();
}

// A leaf of the PKI with its key where there is one: a key that does not open with the
// password given stays behind, and the log says so.
void ReadEasyRsaLeaf(ImportReader& reader, const std::string& certificate, const std::string& key,
                     const std::string& name, const std::string& password) {
    const std::string shown = DisplayPath(certificate);
    ImportedCertificate& imported = reader.Add(ReadCertificate(certificate, shown), name, shown);
    if (!IsPresent(key)) {
        reader.RequireNoOtherKey(imported);
        return;
    }
    try {
        // An empty password is tried first, so an unencrypted key needs none. A key that needs one
        // is retried with the given password, and if that fails too it is left behind with a note
        // instead of stopping the import; a key that opens but belongs to another certificate
        // still stops it.
        OpenPrivateKey(key, "", DisplayPath(key));
        ImportReader::KeyFromFile(imported, key, "");
    } catch (const ReadError& error) {
        if (error.Problem() != ReadProblem::NeedsPassword) {
            throw;
        }
        try {
            ImportReader::KeyFromFile(imported, key, password);
        } catch (const ReadError& again) {
            if (again.Problem() != ReadProblem::NeedsPassword &&
                again.Problem() != ReadProblem::WrongPassword) {
                throw;
            }
            reader.Set().notes.push_back(DisplayPath(key) +
                                         " was left behind: it does not open with "
                                         "the password given");
            reader.RequireNoOtherKey(imported);
        }
    }
}

void ReadEasyRsa(ImportReader& reader, const ImportChoice& choice,
                 const CertParameters& parameters) {
    const std::string& pki = choice.easyRsa;
    // The root, ca.crt, must be an authority and self-signed, and it must come with a matching
    // private/ca.key, or the whole import is refused.
    if (!IsFolder(pki)) {
        throw InputError(DisplayPath(pki) + " is not a folder: give easy-rsa's PKI folder (pki)");
    }
    const std::string caShown = DisplayPath(pki + "/ca.crt");
    CertificateFacts root = ReadCertificate(pki + "/ca.crt", caShown);
    RequireAuthority(root, caShown);
    if (!root.selfSigned) {
        throw InputError(caShown + " does not sign itself: easy-rsa's root is ca.crt");
    }
    const std::string rootName = choice.name.empty() ? parameters.CAName : choice.name;
    ImportedCertificate& imported = reader.Add(std::move(root), rootName, caShown);
    ImportReader::KeyFromFile(imported, pki + "/private/ca.key", choice.password);

    for (const std::string& name : FilesEndingIn(pki + "/issued", ".crt")) {
        ReadEasyRsaLeaf(reader, pki + "/issued/" + name + ".crt", pki + "/private/" + name + ".key",
                        name, choice.password);
    }
    // Revoked certificates are named by their serial, the file name under certs_by_serial.
    for (const std::string& serial : FilesEndingIn(pki + "/revoked/certs_by_serial", ".crt")) {
        ReadEasyRsaLeaf(reader, pki + "/revoked/certs_by_serial/" + serial + ".crt",
                        pki + "/revoked/private_by_serial/" + serial + ".key", serial,
                        choice.password);
    }
    // Every certificate of the PKI must be the root or be signed by it. A leaf whose issuer was
    // found elsewhere, through the folder's hierarchy, is refused.
    for (const ImportedCertificate& leaf : reader.Set().certificates) {
        if (leaf.name != rootName && leaf.issuer != rootName) {
            throw InputError(leaf.shownSource + " is not signed by " + caShown);
        }
    }
    ImportSet& set = reader.Set();
    set.record = pki + "/index.txt";
    set.recordOf = rootName;
    // The easy-rsa index.txt is read now, so a malformed record refuses the import before anything
    // runs.
    set.recordEntries = ReadRecord(set.record);
    const std::string number = pki + "/crlnumber";
    if (IsPresent(number)) {
        const std::string text =
            ReadRegularFile(number, kLargestCrlNumberFile, DisplayPath(number));
        // Trailing CR and LF are dropped before the hexadecimal test. For example, "1A\n" passes,
        // while "\n" alone leaves npos and is refused. The set keeps the file's path, not its
        // number.
        const std::size_t end = text.find_last_not_of("\r\n");
        if (end == std::string::npos ||
            text.substr(0, end + 1).find_first_not_of("0123456789ABCDEFabcdef") !=
                std::string::npos) {
            throw InputError(DisplayPath(number) + " does not hold a CRL number");
        }
        set.crlNumber = number;
    }
}

} // namespace

ImportSet ReadImport(const CertParameters& parameters, const ImportChoice& choice,
                     std::time_t now) {
    // A fresh reader reads the folder once at construction, so the checks of one import all see
    // the same folder contents.
    ImportReader reader(parameters, now);
    switch (choice.kind) {
    case ImportKind::Authority:
        if (choice.certificate.empty() || choice.key.empty()) {
            throw InputError("Give the authority's certificate and its key");
        }
        ReadAuthority(reader, choice);
        break;
    case ImportKind::Pkcs12:
        if (choice.pkcs12.empty()) {
            throw InputError("Give the PKCS #12 file");
        }
        ReadPkcs12File(reader, choice, parameters);
        break;
    case ImportKind::EasyRsa:
        if (choice.easyRsa.empty()) {
            throw InputError("Give easy-rsa's PKI folder");
        }
        ReadEasyRsa(reader, choice, parameters);
        break;
    case ImportKind::Certificate:
        if (choice.certificate.empty()) {
            throw InputError("Give the certificate");
        }
        ReadCertificateIssued(reader, choice);
        break;
    }
    // The reader is discarded after this, so its set can be moved out rather than copied.
    return std::move(reader.Set());
}

namespace {

OperationOutcome Import(const CertParameters& parameters, const ImportChoice& choice,
                        OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    // The lock is taken before the import is read, so the folder the checks saw is the one the
    // plan writes to.
    const std::optional<FolderLock> lock = LockFolderToWrite(dialogs);
    if (!lock) {
        return {};
    }
    OperationPlan plan;
    try {
        plan = ImportPlan(parameters, ReadImport(parameters, choice, std::time(nullptr)));
    } catch (const ReadError& error) {
        // A file to import that does not read is refused as a value that cannot be used is.
        throw InputError(error.what());
    }
    // The level carries the parameters, unlike the export's level, whose parameters are left
    // empty.
    return ExecuteLockedPlans(*lock, {PlannedLevel{std::move(plan), parameters}}, log, dialogs,
                              cancel);
}

} // namespace

OperationOutcome ImportFiles(const CertParameters& parameters, const ImportChoice& choice,
                             OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
    return RefusalsAsMessages(
        dialogs, [&] { return Import(parameters, choice, log, dialogs, cancel); },
        "Nothing was imported.");
}

} // namespace sealbright
