/*
 * Puts a root certificate into the store that update-ca-certificates builds from a folder into one
 * bundle file, takes it out again, and checks it against that bundle. Install and Remove both go
 * through Change, which runs a shell script to write or delete the root's file and then run the
 * update program; that script runs through pkexec when the process is not root and no prefix is
 * set. Each operation then checks the file and verifies the root against the bundle with OpenSSL.
 * A non-empty prefix_ moves every path, including the update program's own folders, under that
 * directory.
 */
#include "SystemTrustStore.h"

#include "FileError.h"
#include "OpenSSLProgram.h"
#include "RunAndCapture.h"
#include "SystemPrograms.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace sealbright {
namespace {

std::string UpdateProgram() {
    return FindProgram("update-ca-certificates", {"/usr/sbin", "/sbin"});
}
std::string Pkexec() {
    return FindProgram("pkexec");
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Every command here can be stopped through the caller's cancel token.
RunResult Run(Command command, const CancelToken* cancel) {
    RunOptions options;
    options.cancel = cancel;
    return RunAndCapture(command, options);
}

std::string Output(const RunResult& result) {
    std::string_view output = result.output;
    // Trailing newlines and spaces are dropped, so output "no such file\n" becomes " (no such
    // file)"; empty output adds nothing.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.remove_suffix(1);
    }
    return output.empty() ? std::string() : " (" + std::string(output) + ")";
}

// Run as root with the folder, the file's name and "install" or "remove", then the update
// command: the file is written from standard input under a name update-ca-certificates skips,
// then renamed into place, so the store never sees half a certificate. Arguments are the
// script's positional parameters, never part of its text.
constexpr const char* kChangeScript = R"(set -e
umask 022
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
dir=$1
name=$2
action=$3
shift 3
if [ "$action" = install ]; then
    mkdir -p -- "$dir"
    trap 'rm -f -- "$dir/.$name.new"' EXIT
    cat > "$dir/.$name.new"
    mv -f -- "$dir/.$name.new" "$dir/$name"
    trap - EXIT
else
    rm -f -- "$dir/$name"
    rmdir -- "$dir" 2>/dev/null || true
fi
exec "$@"
)";

} // namespace

std::string SystemTrustStore::Folder() const {
    return prefix_ + "/usr/local/share/ca-certificates/sealbright";
}

std::string SystemTrustStore::Bundle() const {
    return prefix_ + "/etc/ssl/certs/ca-certificates.crt";
}

std::string SystemTrustStore::File(const RootIdentity& root) const {
    return Folder() + "/" + root.Slug() + ".crt";
}

// Returns the first thing that keeps the store from being changed, or an empty string when nothing
// is missing.
std::string SystemTrustStore::Missing() const {
    if (UpdateProgram().empty()) {
        return "update-ca-certificates is missing (install ca-certificates)";
    }
    if (NeedsAdministrator() && Pkexec().empty()) {
        return "pkexec is missing (install pkexec), or run Sealbright as root";
    }
    return {};
}

bool SystemTrustStore::NeedsAdministrator() const {
    // With a prefix the files live under that directory, so no root rights are asked for.
    return prefix_.empty() && ::geteuid() != 0;
}

bool SystemTrustStore::BundleVerifies(const RootIdentity& root, const CancelToken* cancel) const {
    // Without a bundle there is nothing to verify against, so the root counts as untrusted and
    // OpenSSL is not run.
    if (!Exists(Bundle())) {
        return false;
    }
    // Only the bundle: neither the default folder nor store of OpenSSL may vouch for the root.
    return Run({{OpenSSLProgram(), "verify", "-no-CApath", "-no-CAstore", "-CAfile", Bundle(),
                 root.certificate},
                std::nullopt},
               cancel)
        .Succeeded();
}

std::string SystemTrustStore::Change(const RootIdentity& root, const std::string& pem,
                                     const CancelToken* cancel) const {
    // An empty pem removes the root's file; any other value installs it.
    std::vector<std::string> arguments;
    if (NeedsAdministrator()) {
        arguments.push_back(Pkexec());
    }
    // The script gets "sealbright-trust" as $0, then the folder, file name and action as $1 to $3.
    // After shift 3 it execs the update program and its options. The pem arrives on standard
    // input.
    arguments.insert(arguments.end(),
                     {"/bin/sh", "-c", kChangeScript, "sealbright-trust", Folder(),
                      root.Slug() + ".crt", pem.empty() ? "remove" : "install", UpdateProgram()});
    // These options point update-ca-certificates at the prefixed copies of its configuration,
    // certificate and hook folders.
    if (!prefix_.empty()) {
        arguments.insert(arguments.end(),
                         {"--certsconf", prefix_ + "/etc/ca-certificates.conf", "--certsdir",
                          prefix_ + "/usr/share/ca-certificates", "--localcertsdir",
                          prefix_ + "/usr/local/share/ca-certificates", "--etccertsdir",
                          prefix_ + "/etc/ssl/certs", "--hooksdir",
                          prefix_ + "/etc/ca-certificates/update.d"});
    }
    const RunResult result = Run({std::move(arguments), pem}, cancel);
    if (result.Succeeded()) {
        return {};
    }
    // When pkexec is in front, an exit status of 126 or 127 is read as rights not being granted
    // rather than as an update failure.
    if (NeedsAdministrator() && result.ending == RunEnding::Exited &&
        (result.status == 126 || result.status == 127)) {
        return "failed: administrator rights were not granted (pkexec: " + DescribeEnding(result) +
               ")";
    }
    return "failed: update-ca-certificates: " + DescribeEnding(result) + Output(result);
}

std::vector<StoreReport> SystemTrustStore::Check(const RootIdentity& root,
                                                 const CancelToken* cancel) const {
    return {{Caption(), BundleVerifies(root, cancel) ? "trusted" : "not trusted"}};
}

std::vector<StoreReport> SystemTrustStore::Install(const std::string& certificate,
                                                   const RootIdentity& root,
                                                   const CancelToken* cancel) const {
    // Both checks are needed: when the file exists but the bundle does not verify the root, the
    // file is written again and the update rerun.
    if (Exists(File(root)) && BundleVerifies(root, cancel)) {
        return {{Caption(), "already trusted"}};
    }
    // The store takes PEM files holding one certificate: the root as OpenSSL writes it.
    const RunResult pem =
        Run({{OpenSSLProgram(), "x509", "-in", certificate}, std::nullopt}, cancel);
    // The output must begin as a PEM certificate before it is handed to the store.
    if (!pem.Succeeded() || !pem.output.starts_with("-----BEGIN CERTIFICATE-----")) {
        return {{Caption(), "failed: " + certificate + " does not read as a certificate (" +
                                DescribeEnding(pem) + ")"}};
    }
    if (std::string failure = Change(root, pem.output, cancel); !failure.empty()) {
        return {{Caption(), failure}};
    }
    // A zero exit status alone is not taken as proof; the file must also be there.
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
    if (!Exists(File(root))) {
        return {{Caption(), "not installed"}};
    }
    if (std::string failure = Change(root, {}, cancel); !failure.empty()) {
        return {{Caption(), failure}};
    }
    if (Exists(File(root))) {
        return {{Caption(), "failed: " + File(root) + " is still there"}};
    }
    // With the file gone, a bundle that still verifies the root must have got it from another file
    // in the store.
    return {{Caption(), BundleVerifies(root, cancel)
                            ? "failed: the system bundle still trusts the root through a "
                              "file Sealbright did not add"
                            : "removed and verified"}};
}

// Lists the root files in the store folder; the cancel token goes unused because nothing is run.
std::vector<ListedRoot> SystemTrustStore::List(std::string& problem, const CancelToken*) const {
    std::vector<ListedRoot> roots;
    // The unique_ptr closes the folder on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(Folder().c_str()), ::closedir);
    if (!folder) {
        // A missing folder just means no roots are installed, so only other errors are reported.
        if (errno != ENOENT) {
            problem = "failed: cannot read " + Folder() + ": " + FileErrorMessage(errno);
        }
        return roots;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name.starts_with("sealbright-") && name.ends_with(".crt")) {
            roots.push_back({Caption(), Folder() + "/" + name});
        }
    }
    // readdir's order is unspecified, so the list is sorted to come out the same each time.
    std::sort(roots.begin(), roots.end(),
              [](const ListedRoot& a, const ListedRoot& b) { return a.name < b.name; });
    return roots;
}

} // namespace sealbright
