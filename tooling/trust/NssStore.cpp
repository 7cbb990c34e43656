/*
 * Drives certutil against one NSS database folder in its "sql:" form. List runs `certutil -L` and
 * splits each certificate line into a nickname and trust flags; State, SealbrightRoots and Remove
 * all read through it, so a folder without cert9.db reads as empty rather than as a failure.
 * Install creates the database when it is missing, then adds the root and reads the listing back.
 * Remove does the same after deleting. Each result therefore tells what certutil lists afterwards,
 * not only how the command exited.
 */
#include "trust/NssStore.h"

#include "base/SystemPrograms.h"
#include "base/TextLines.h"
#include "process/RunAndCapture.h"
#include "trust/TrustStore.h"

#include <sys/stat.h>

namespace sealbright {
const char* NssStore::kMissingTool = "certutil is missing (install libnss3-tools)";

std::string NssStore::Tool() {
    return FindProgram("certutil");
}

bool NssStore::Exists() const {
    struct stat info {};
    // Only cert9.db, the file of the "sql:" form, makes the folder count as a database.
    return ::stat((folder_ + "/cert9.db").c_str(), &info) == 0;
}

bool NssStore::List(std::vector<Listed>& entries, std::string& problem,
                    const CancelToken* cancel) const {
    // Cleared first, so a caller that reuses the vector never sees stale entries; Remove relies on
    // this for its second listing.
    entries.clear();
    if (!Exists()) {
        return true;
    }
    const RunResult result = RunCancellable({{Tool(), "-L", "-d", Database()}}, cancel);
    if (!result.Succeeded()) {
        problem = CommandFailure("certutil -L", result);
        return false;
    }
    // After two heading lines, one line per certificate: the nickname, blanks, the trust flags
    // ("C,,", "CT,C,C", ",,").
    for (std::string_view line : SplitLines(result.output)) {
        line = Trimmed(line);
        // Nicknames may hold blanks, so the split is at the last blank: in "Sealbright - Lab Root
        // (3F2A9C01D4E5B677)   C,," the trust is "C,," and the nickname is everything before the
        // run of blanks.
        const std::size_t gap = line.rfind(' ');
        if (gap == std::string_view::npos) {
            continue;
        }
        const std::string_view trust = line.substr(gap + 1);
        // A line whose last word has no comma is not taken as a certificate, which drops a heading
        // that ends in words.
        if (trust.find(',') == std::string_view::npos) {
            continue;
        }
        // Walks back over the run of blanks before the flags to the nickname's last character.
        const std::size_t nameEnd = line.find_last_not_of(' ', gap);
        if (nameEnd == std::string_view::npos) {
            continue;
        }
        entries.push_back({std::string(line.substr(0, nameEnd + 1)), std::string(trust)});
    }
    return true;
}

std::string NssStore::State(const RootIdentity& root, const CancelToken* cancel) const {
    std::vector<Listed> entries;
    std::string problem;
    if (!List(entries, problem, cancel)) {
        return problem;
    }
    for (const Listed& entry : entries) {
        // Only the first flag field, for TLS servers, decides: "CT,C,C" and "C,," count as
        // trusted, ",," does not. A matching nickname with other flags reads "not trusted".
        if (entry.nickname == root.Nickname() && entry.trust.starts_with('C')) {
            return "trusted";
        }
    }
    return "not trusted";
}

std::vector<std::string> NssStore::SealbrightRoots(std::string& problem,
                                                   const CancelToken* cancel) const {
    std::vector<Listed> entries;
    std::vector<std::string> roots;
    // On failure List has set `problem`, and an empty list is returned.
    if (List(entries, problem, cancel)) {
        for (const Listed& entry : entries) {
            if (entry.nickname.starts_with("Sealbright - ")) {
                roots.push_back(entry.nickname);
            }
        }
    }
    return roots;
}

std::string NssStore::Install(const std::string& certificate, const RootIdentity& root,
                              const CancelToken* cancel) const {
    // Checked first, so a missing certutil gives the fixed message rather than a failed run.
    if (Tool().empty()) {
        return std::string("failed: ") + kMissingTool;
    }
    if (!Exists()) {
        // The database and the folders above it, readable by the user alone, as NSS makes them.
        for (std::size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
            ::mkdir(folder_.substr(0, slash).c_str(), 0700);
            // The path itself is made on the pass where no further slash is found:
            // "/home/u/.pki/nssdb" gives "/home", "/home/u", "/home/u/.pki", then
            // "/home/u/.pki/nssdb". mkdir fails on folders that already exist, which is ignored,
            // and those keep their mode.
            if (slash == std::string::npos) {
                break;
            }
        }
        // The new database has an empty password, so the later certutil calls need none.
        const RunResult made =
            RunCancellable({{Tool(), "-N", "-d", Database(), "--empty-password"}}, cancel);
        if (!made.Succeeded()) {
            return CommandFailure("cannot create the database " + folder_, made);
        }
    }
    // A trusted entry stops here and a failed listing is passed on as it is; only "not trusted"
    // goes on to add the root.
    if (const std::string before = State(root, cancel); before != "not trusted") {
        return before == "trusted" ? "already trusted" : before;
    }
    const RunResult added = RunCancellable(
        {{Tool(), "-A", "-d", Database(), "-n", root.Nickname(), "-t", "C,,", "-i", certificate}},
        cancel);
    if (!added.Succeeded()) {
        return CommandFailure("certutil -A", added);
    }
    // Read back, so success means certutil lists the nickname with C trust, not only that -A
    // exited 0.
    const std::string after = State(root, cancel);
    return after == "trusted"            ? "installed and verified"
           : after.starts_with("failed") ? after
                                         : "failed: certutil does not list the root as trusted";
}

std::string NssStore::Remove(const RootIdentity& root, const CancelToken* cancel) const {
    if (Tool().empty()) {
        return std::string("failed: ") + kMissingTool;
    }
    std::vector<Listed> entries;
    std::string problem;
    if (!List(entries, problem, cancel)) {
        return problem;
    }
    // Captures `entries` by reference, so after the second List below it checks the fresh listing.
    const auto listed = [&] {
        for (const Listed& entry : entries) {
            if (entry.nickname == root.Nickname()) {
                return true;
            }
        }
        return false;
    };
    // Presence is decided by nickname alone, whatever the trust flags are.
    if (!listed()) {
        return "not installed";
    }
    const RunResult removed =
        RunCancellable({{Tool(), "-D", "-d", Database(), "-n", root.Nickname()}}, cancel);
    if (!removed.Succeeded()) {
        return CommandFailure("certutil -D", removed);
    }
    if (!List(entries, problem, cancel)) {
        return problem;
    }
    return listed() ? "failed: the root is still listed" : "removed and verified";
}

} // namespace sealbright
