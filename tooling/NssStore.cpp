/*
 * Reads a root certificate's identity with the OpenSSL program and manages its trust in an NSS
 * database through certutil. The RootIdentity's Nickname is the one key that Install, Trusts and
 * Remove look up, so all three find the same entry. Each store method runs certutil against "sql:"
 * plus its folder and parses the -L listing through Listing. Install and Remove read the database
 * again after changing it before reporting their state line.
 */
#include "NssStore.h"

#include "OpenSSLProgram.h"
#include "RunAndCapture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

// No standard input is given: every command here takes its input from arguments and files.
RunResult Run(std::vector<std::string> arguments, const CancelToken* cancel) {
    RunOptions options;
    options.cancel = cancel;
    return RunAndCapture({std::move(arguments), std::nullopt}, options);
}

std::string LineValue(std::string_view output, std::string_view prefix) {
    const std::size_t start = output.find(prefix);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = output.find('\n', start);
    // Example: for "SHA256 Fingerprint=AB:CD\n" and the prefix "Fingerprint=", the value is
    // "AB:CD"; a missing prefix gives the empty text.
    return std::string(output.substr(
        start + prefix.size(), end == std::string_view::npos ? end : end - start - prefix.size()));
}

// The lines of `certutil -L`: the nickname, blanks, the trust flags.
struct Listed {
    std::string nickname;
    std::string trust;
};
// Each line is cut at its last space. The word after it is the trust flags and must hold a comma;
// what comes before, without trailing spaces, is the nickname. Example: "Sealbright - Lab Root
// (3F2A9C01D4E5B677)    C,," gives that nickname and "C,,". Blank lines and lines without a comma
// are skipped.
std::vector<Listed> Listing(std::string_view output) {
    std::vector<Listed> entries;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        const std::size_t last = line.find_last_not_of(' ');
        if (last == std::string_view::npos) {
            continue;
        }
        line = line.substr(0, last + 1);
        const std::size_t gap = line.rfind(' ');
        if (gap == std::string_view::npos || line.find(',') == std::string_view::npos) {
            continue;
        }
        const std::string_view trust = line.substr(gap + 1);
        if (trust.find(',') == std::string_view::npos) {
            continue;
        }
        // When only spaces come before the flags, nameEnd is npos and npos + 1 wraps to zero, so
        // the nickname is empty.
        const std::size_t nameEnd = line.find_last_not_of(' ', gap);
        entries.push_back({std::string(line.substr(0, nameEnd + 1)), std::string(trust)});
    }
    return entries;
}

} // namespace

std::string RootIdentity::Nickname() const {
    // certutil reads "token:nickname" in a nickname: no colon may stand in it.
    std::string shown = commonName;
    for (char& c : shown) {
        if (c == ':') {
            c = '-';
        }
    }
    // Example: the common name "Lab:Root" with a fingerprint starting 3F2A9C01D4E5B677 gives
    // "Sealbright - Lab-Root (3F2A9C01D4E5B677)".
    return "Sealbright - " + shown + " (" + fingerprint.substr(0, 16) + ")";
}

std::string CommonNameOf(std::string_view name) {
    std::size_t i = 0;
    // Walks the attributes one comma at a time. A backslash keeps the character after it, so an
    // escaped comma does not end a value. Example: "O=Lab\, Inc,CN=Lab Root" passes over the first
    // attribute and returns "Lab Root".
    while (i < name.size()) {
        const bool isCommonName = name.substr(i).starts_with("CN=");
        std::string value;
        std::size_t j = i + (isCommonName ? 3 : 0);
        for (; j < name.size() && name[j] != ','; ++j) {
            if (name[j] == '\\' && j + 1 < name.size()) {
                ++j;
            }
            value.push_back(name[j]);
        }
        if (isCommonName) {
            return value;
        }
        i = j + 1;
    }
    return {};
}

std::optional<RootIdentity> ReadRootIdentity(const std::string& certificate,
                                             const CancelToken* cancel, std::string& problem) {
    // One run prints the subject in RFC 2253 form, the SHA-256 fingerprint and, when present, the
    // name constraints extension.
    const RunResult result =
        Run({OpenSSLProgram(), "x509", "-in", certificate, "-noout", "-subject", "-nameopt",
             "RFC2253", "-fingerprint", "-sha256", "-ext", "nameConstraints"},
            cancel);
    if (!result.Succeeded()) {
        problem = certificate + " does not read as a certificate (" + DescribeEnding(result) + ")";
        return std::nullopt;
    }
    RootIdentity root;
    root.commonName = CommonNameOf(LineValue(result.output, "subject="));
    // Dropping the colons between byte pairs turns 32 bytes into the 64 digits that the check
    // below requires.
    for (const char c : LineValue(result.output, "Fingerprint=")) {
        if (c != ':') {
            root.fingerprint.push_back(c);
        }
    }
    root.nameConstraints = result.output.find("Name Constraints") != std::string::npos;
    if (root.fingerprint.size() != 64) {
        problem = "no SHA-256 fingerprint of " + certificate;
        return std::nullopt;
    }
    return root;
}

std::string NssStore::Tool() {
    // Only these two fixed paths are tried; PATH is not searched.
    for (const char* path : {"/usr/bin/certutil", "/bin/certutil"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

bool NssStore::Trusts(const RootIdentity& root, const CancelToken* cancel) const {
    const RunResult result = Run({Tool(), "-L", "-d", Database()}, cancel);
    if (!result.Succeeded()) {
        return false;
    }
    for (const Listed& entry : Listing(result.output)) {
        // The nickname must match exactly, fingerprint prefix included. Only the first trust field
        // (TLS) is read, and it must begin with C, as the "C,," from Install does.
        if (entry.nickname == root.Nickname() && entry.trust.starts_with('C')) {
            return true;
        }
    }
    return false;
}

// Any nickname with the prefix that Nickname gives counts, whatever its trust flags.
std::vector<std::string> NssStore::SealbrightRoots(const CancelToken* cancel) const {
    std::vector<std::string> roots;
    const RunResult result = Run({Tool(), "-L", "-d", Database()}, cancel);
    for (const Listed& entry : Listing(result.output)) {
        if (entry.nickname.starts_with("Sealbright - ")) {
            roots.push_back(entry.nickname);
        }
    }
    return roots;
}

std::string NssStore::Install(const std::string& certificate, const RootIdentity& root,
                              const CancelToken* cancel) const {
    if (Tool().empty()) {
        return "failed: certutil is missing (install libnss3-tools)";
    }
    struct stat info {};
    // cert9.db is the file of an "sql:" database; when it is absent, the folders and the database
    // are made first.
    if (::stat((folder_ + "/cert9.db").c_str(), &info) != 0) {
        // The database and the folders above it, readable by the user alone, as NSS makes them.
        for (std::size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
            ::mkdir(folder_.substr(0, slash).c_str(), 0700);
            // mkdir runs before this test, so the last pass, with slash at npos, makes the full
            // path. Errors such as an existing folder are ignored. Example: "/home/u/.pki/nssdb"
            // gives "/home", "/home/u", "/home/u/.pki", then the full path.
            if (slash == std::string::npos) {
                break;
            }
        }
        // --empty-password makes a database without a password, so later certutil calls need none.
        const RunResult made = Run({Tool(), "-N", "-d", Database(), "--empty-password"}, cancel);
        if (!made.Succeeded()) {
            return "failed: cannot create the database " + folder_ + " (" + DescribeEnding(made) +
                   ")";
        }
    }
    // Tested before adding, so a second install adds no second entry.
    if (Trusts(root, cancel)) {
        return "already trusted";
    }
    // "C,," trusts the root as a CA for TLS servers only, leaving the other two trust fields
    // empty.
    const RunResult added =
        Run({Tool(), "-A", "-d", Database(), "-n", root.Nickname(), "-t", "C,,", "-i", certificate},
            cancel);
    if (!added.Succeeded()) {
        return "failed: certutil -A: " + DescribeEnding(added) + " " + added.output;
    }
    // Success rests on a fresh listing, not on the exit status of -A alone.
    return Trusts(root, cancel) ? "installed and verified"
                                : "failed: certutil does not list the root as trusted";
}

std::string NssStore::Remove(const RootIdentity& root, const CancelToken* cancel) const {
    if (Tool().empty()) {
        return "failed: certutil is missing (install libnss3-tools)";
    }
    // A root present without C trust counts as not installed and is left alone.
    if (!Trusts(root, cancel)) {
        return "not installed";
    }
    const RunResult removed = Run({Tool(), "-D", "-d", Database(), "-n", root.Nickname()}, cancel);
    if (!removed.Succeeded()) {
        return "failed: certutil -D: " + DescribeEnding(removed) + " " + removed.output;
    }
    const RunResult listed = Run({Tool(), "-L", "-d", Database(), "-n", root.Nickname()}, cancel);
    // -L with -n succeeds only while the nickname is still listed, so success here means the
    // removal did not take.
    return listed.Succeeded() ? "failed: the root is still listed" : "removed and verified";
}

} // namespace sealbright
