/*
 * Presents Sealbright's folder of the system CA store as a TrustStore, as seen by the unprivileged
 * program. Reads are made directly: whether the folder holds the root's file, and whether openssl
 * verifies the root against the generated bundle alone. Changes go through the helper, run through
 * pkexec when administrator rights are needed, which is never the case with a prefix. After a
 * change, Install and Remove check both the file and the bundle, so each report tells what the
 * store shows rather than what the helper said.
 */
#include "trust/SystemTrustStore.h"

#include "base/FileError.h"
#include "base/Paths.h"
#include "base/SystemPrograms.h"
#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"
#include "trust/Administrator.h"
#include "trust/SystemStoreChange.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

// The same lookup the helper makes, so Missing finds what the helper will find.
std::string UpdateProgram() {
    return FindProgram("update-ca-certificates", {"/usr/sbin", "/sbin"});
}

} // namespace

std::string SystemTrustStore::Folder() const {
    return prefix_ + kSystemStoreFolder;
}

// The bundle update-ca-certificates generates, moved under the prefix like every other path.
std::string SystemTrustStore::Bundle() const {
    return prefix_ + "/etc/ssl/certs/ca-certificates.crt";
}

// The same slug-based name the helper insists on, so both sides agree on where the root lives.
std::string SystemTrustStore::File(const RootIdentity& root) const {
    return Folder() + "/" + root.Slug() + ".crt";
}

// Checks run in this order and the first gap found is reported; an empty text means the store can
// be used.
std::string SystemTrustStore::Missing() const {
    if (UpdateProgram().empty()) {
        return "update-ca-certificates is missing (install ca-certificates)";
    }
    if (helper_.empty() || ::access(helper_.c_str(), X_OK) != 0) {
        return std::string(kTrustHelperName) + " is missing (reinstall Sealbright)";
    }
    // pkexec matters only when administrator rights are needed.
    if (NeedsAdministrator() && PkexecProgram().empty()) {
        return "pkexec is missing (install pkexec), or run Sealbright as root";
    }
    return {};
}

bool SystemTrustStore::NeedsAdministrator() const {
    // A prefixed store never goes through pkexec, which matches the helper's refusal of --prefix
    // under pkexec.
    return prefix_.empty() && NeedsPkexec();
}

bool SystemTrustStore::BundleVerifies(const RootIdentity& root, const CancelToken* cancel) const {
    // Without a bundle, nothing in it can vouch for the root.
    if (!Exists(Bundle())) {
        return false;
    }
    // Only the bundle: neither the default folder nor store of OpenSSL may vouch for the root.
    return RunCancellable({{OpenSSLProgram(), "verify", "-no-CApath", "-no-CAstore", "-CAfile",
                            Bundle(), root.certificate},
                           std::nullopt},
                          cancel)
        .Succeeded();
}

std::string SystemTrustStore::Change(const RootIdentity& root, bool install,
                                     const CancelToken* cancel) const {
    std::vector<std::string> arguments;
    // pkexec comes first and runs the helper, with the remaining words as the helper's arguments.
    if (NeedsAdministrator()) {
        arguments.push_back(PkexecProgram());
    }
    arguments.insert(arguments.end(),
                     {helper_, install ? "install" : "remove", root.Slug() + ".crt"});
    if (!prefix_.empty()) {
        arguments.insert(arguments.end(), {"--prefix", prefix_});
    }
    const RunResult result = RunCancellable(
        {std::move(arguments), install ? std::optional(root.pem) : std::nullopt}, cancel);
    if (result.Succeeded()) {
        return {};
    }
    // Exit 126 or 127 while pkexec was used is read as the rights being refused. Without pkexec,
    // these codes fall through to the general message.
    if (NeedsAdministrator() && result.ending == RunEnding::Exited &&
        (result.status == 126 || result.status == 127)) {
        return "failed: administrator rights were not granted (pkexec: " + DescribeEnding(result) +
               ")";
    }
    return CommandFailure(kTrustHelperName, result);
}

std::vector<StoreReport> SystemTrustStore::Check(const RootIdentity& root,
                                                 const CancelToken* cancel) const {
    return {{Caption(), BundleVerifies(root, cancel) ? "trusted" : "not trusted"}};
}

// The certificate text is unused: the helper is given root.pem, and the bundle check uses
// root.certificate.
std::vector<StoreReport> SystemTrustStore::Install(const std::string& /*certificate*/,
                                                   const RootIdentity& root,
                                                   const CancelToken* cancel) const {
    // Both the file and a verifying bundle are needed to skip the change. A file not yet turned
    // into the bundle goes on to the helper, and so does a bundle that trusts the root through
    // another file.
    if (Exists(File(root)) && BundleVerifies(root, cancel)) {
        return {{Caption(), "already trusted"}};
    }
    if (std::string failure = Change(root, true, cancel); !failure.empty()) {
        return {{Caption(), failure}};
    }
    // Checked before the bundle, so a file that was never written gets its own message.
    if (!Exists(File(root))) {
        return {{Caption(), "failed: " + File(root) + " was not written"}};
    }
    return {{Caption(), BundleVerifies(root, cancel)
                            ? "installed and verified"
                            : "failed: the system bundle " + Bundle() +
                                  " does not verify the root after update-ca-certificates"}};
}

std::vector<StoreReport> SystemTrustStore::Remove(const RootIdentity& root,
                                                  const CancelToken* cancel) const {
    // Only Sealbright's own file is looked for; a root trusted through other files reads "not
    // installed" here.
    if (!Exists(File(root))) {
        return {{Caption(), "not installed"}};
    }
    if (std::string failure = Change(root, false, cancel); !failure.empty()) {
        return {{Caption(), failure}};
    }
    if (Exists(File(root))) {
        return {{Caption(), "failed: " + File(root) + " is still there"}};
    }
    // Once the file is gone, a bundle that still verifies the root trusts it through some other
    // file, and this is reported as a failure.
    return {{Caption(), BundleVerifies(root, cancel)
                            ? "failed: the system bundle still trusts the root through a "
                              "file Sealbright did not add"
                            : "removed and verified"}};
}

std::vector<ListedRoot> SystemTrustStore::List(std::string& problem, const CancelToken*) const {
    std::vector<ListedRoot> roots;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(Folder().c_str()), ::closedir);
    if (!folder) {
        // A folder that does not exist is no failure: it only means nothing has been installed.
        if (errno != ENOENT) {
            problem = "failed: cannot read " + Folder() + ": " + FileErrorMessage(errno);
        }
        return roots;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        // Looser than IsSystemStoreFileName: any sealbright-*.crt is listed, by its full path, and
        // "." and ".." never match.
        if (name.starts_with("sealbright-") && name.ends_with(".crt")) {
            roots.push_back({Caption(), Folder() + "/" + name});
        }
    }
    // Sorted by path, since readdir gives no order.
    std::sort(roots.begin(), roots.end(),
              [](const ListedRoot& a, const ListedRoot& b) { return a.name < b.name; });
    return roots;
}

} // namespace sealbright
