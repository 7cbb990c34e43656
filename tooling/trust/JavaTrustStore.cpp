#include "trust/JavaTrustStore.h"

#include "base/SystemPrograms.h"
#include "base/TextLines.h"
#include "process/RunAndCapture.h"
#include "trust/Administrator.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {
namespace {

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The cacerts of the Java that keytool belongs to: JAVA_HOME/bin/keytool beside
// JAVA_HOME/lib/security/cacerts.
std::string DefaultKeystore(const std::string& keytool) {
    const std::string program = RealPath(keytool);
    const std::string suffix = "/bin/keytool";
    if (!program.ends_with(suffix)) {
        return {};
    }
    return program.substr(0, program.size() - suffix.size()) + "/lib/security/cacerts";
}

// keytool's own words for what went wrong: the "keytool error: " line without the Java
// exception's class.
std::string KeytoolError(const std::string& output) {
    const std::size_t start = output.find("keytool error: ");
    if (start == std::string::npos) {
        return std::string(Trimmed(output));
    }
    std::string line = output.substr(start + 15, output.find('\n', start) - start - 15);
    if (const std::size_t colon = line.find(": ");
        colon != std::string::npos && line.substr(0, colon).find(' ') == std::string::npos) {
        line = line.substr(colon + 2);
    }
    return line;
}

// The "Certificate fingerprint (SHA-256): AB:CD:..." of a listing, as 64 hexadecimal digits.
std::string Fingerprint(std::string_view listing) {
    constexpr std::string_view kLabel = "(SHA-256): ";
    const std::size_t start = listing.find(kLabel);
    std::string hex;
    if (start == std::string_view::npos) {
        return hex;
    }
    for (std::size_t i = start + kLabel.size(); i < listing.size() && listing[i] != '\n'; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(listing[i])) != 0) {
            hex.push_back(listing[i]);
        }
    }
    return hex;
}

} // namespace

JavaTrustStore::JavaTrustStore(std::string keystore, std::string password)
    : keytool_(FindProgram("keytool")), keystore_(std::move(keystore)),
      password_(std::move(password)) {
    if (keystore_.empty() && !keytool_.empty()) {
        keystore_ = DefaultKeystore(keytool_);
    }
}

std::string JavaTrustStore::Missing() const {
    if (keytool_.empty()) {
        return "keytool is missing (install default-jre-headless)";
    }
    struct stat info {};
    if (keystore_.empty() || ::stat(keystore_.c_str(), &info) != 0) {
        return "no Java keystore at " + (keystore_.empty() ? std::string("cacerts") : keystore_);
    }
    return {};
}

bool JavaTrustStore::NeedsAdministrator() const {
    return NeedsPkexec(keystore_);
}

bool JavaTrustStore::Keytool(std::vector<std::string> arguments, bool change, std::string& output,
                             std::string& problem, const CancelToken* cancel) const {
    std::vector<std::string> command;
    if (change && NeedsAdministrator()) {
        const std::string pkexec = PkexecProgram();
        if (pkexec.empty()) {
            problem =
                "failed: " + keystore_ + " is not writable and pkexec is missing (install pkexec)";
            return false;
        }
        command.push_back(pkexec);
    }
    command.push_back(keytool_);
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.insert(command.end(), {"-keystore", keystore_});
    RunOptions options;
    options.cancel = cancel;
    // keytool asks for the keystore's password and reads it from standard input when it has no
    // terminal.
    const RunResult result = RunAndCapture({std::move(command), password_ + "\n"}, options);
    output = result.output;
    if (!result.Succeeded()) {
        problem = "failed: keytool " + arguments.front() + ": " +
                  (result.ending == RunEnding::Exited ? KeytoolError(result.output)
                                                      : DescribeEnding(result));
        return false;
    }
    return true;
}

std::string JavaTrustStore::State(const RootIdentity& root, const CancelToken* cancel) const {
    std::string output;
    std::string problem;
    if (!Keytool({"-list", "-alias", root.Slug()}, false, output, problem, cancel)) {
        return output.find("does not exist") != std::string::npos ? "not trusted" : problem;
    }
    return output.find("trustedCertEntry") != std::string::npos &&
                   Fingerprint(output) == root.fingerprint
               ? "trusted"
               : "not trusted";
}

std::vector<StoreReport> JavaTrustStore::Check(const RootIdentity& root,
                                               const CancelToken* cancel) const {
    return {{Caption(), State(root, cancel)}};
}

std::vector<StoreReport> JavaTrustStore::Install(const std::string& certificate,
                                                 const RootIdentity& root,
                                                 const CancelToken* cancel) const {
    const std::string before = State(root, cancel);
    if (before != "not trusted") {
        return {{Caption(), before == "trusted" ? "already trusted" : before}};
    }
    std::string output;
    std::string problem;
    if (!Keytool(
            {"-importcert", "-noprompt", "-alias", root.Slug(), "-file", RealPath(certificate)},
            true, output, problem, cancel)) {
        return {{Caption(), problem}};
    }
    const std::string after = State(root, cancel);
    return {{Caption(), after == "trusted" ? "installed and verified"
                        : after.starts_with("failed")
                            ? after
                            : "failed: keytool does not list the root as trusted"}};
}

std::vector<StoreReport> JavaTrustStore::Remove(const RootIdentity& root,
                                                const CancelToken* cancel) const {
    std::string output;
    std::string problem;
    if (!Keytool({"-list", "-alias", root.Slug()}, false, output, problem, cancel)) {
        return {{Caption(),
                 output.find("does not exist") != std::string::npos ? "not installed" : problem}};
    }
    if (!Keytool({"-delete", "-alias", root.Slug()}, true, output, problem, cancel)) {
        return {{Caption(), problem}};
    }
    const bool gone = !Keytool({"-list", "-alias", root.Slug()}, false, output, problem, cancel) &&
                      output.find("does not exist") != std::string::npos;
    return {{Caption(), gone ? "removed and verified" : "failed: the alias is still listed"}};
}

std::vector<ListedRoot> JavaTrustStore::List(std::string& problem,
                                             const CancelToken* cancel) const {
    std::vector<ListedRoot> roots;
    std::string output;
    if (!Keytool({"-list"}, false, output, problem, cancel)) {
        return roots;
    }
    // "alias, date, trustedCertEntry, " lines.
    for (const std::string_view line : SplitLines(output)) {
        if (line.starts_with("sealbright-")) {
            roots.push_back({Caption(), std::string(line.substr(0, line.find(',')))});
        }
    }
    return roots;
}

} // namespace sealbright
