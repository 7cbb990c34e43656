#include "verify/ChainVerification.h"

#include "base/FileError.h"
#include "base/ReadError.h"
#include "base/ScratchFolder.h"
#include "base/TextLines.h"
#include "openssl/OpenSSLProgram.h"
#include "parameters/CertificatePaths.h"
#include "plan/PlanExecution.h"
#include "process/RunAndCapture.h"
#include "verify/Verdicts.h"
#include "x509/CertificateReader.h"

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace sealbright {
namespace {

constexpr const char* kServerAuthOid = "1.3.6.1.5.5.7.3.1";
constexpr const char* kClientAuthOid = "1.3.6.1.5.5.7.3.2";

enum class Purpose { Server, Client, Authority };

Purpose PurposeOf(const CertificateFacts& facts) {
    if (facts.IsCA()) {
        return Purpose::Authority;
    }
    if (!facts.extendedKeyUsage || facts.HasPurpose(kServerAuthOid)) {
        return Purpose::Server;
    }
    return facts.HasPurpose(kClientAuthOid) ? Purpose::Client : Purpose::Server;
}

// The word after the first of a version line: "OpenSSL 3.0.19 27 Jan 2026", "certtool 3.7.9".
std::string SecondWord(std::string_view output) {
    const std::vector<std::string_view> lines = NonBlankLines(output);
    if (lines.empty()) {
        return {};
    }
    std::string_view line = lines.front();
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return {};
    }
    line.remove_prefix(space + 1);
    return std::string(line.substr(0, line.find(' ')));
}

// A program's version, asked once per program and process: it does not change while it runs.
std::string CachedVersion(const std::string& key, const std::function<std::string()>& ask) {
    static std::mutex mutex;
    static std::map<std::string, std::string> versions;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = versions.find(key); found != versions.end()) {
            return found->second;
        }
    }
    std::string version = ask();
    if (!version.empty()) {
        const std::lock_guard lock(mutex);
        versions.emplace(key, version);
    }
    return version;
}

// What a failed run says: its output's lines, or how it ended.
std::string FailureText(const RunResult& result, std::string_view preferredPrefix) {
    const std::vector<std::string_view> lines = NonBlankLines(result.output);
    for (const std::string_view line : lines) {
        if (!preferredPrefix.empty() && line.starts_with(preferredPrefix)) {
            return std::string(line);
        }
    }
    if (!result.Succeeded() && result.ending != RunEnding::Exited) {
        return DescribeEnding(result);
    }
    return lines.empty() ? DescribeEnding(result) : std::string(lines.back());
}

VerifierVerdict OpenSSLVerdict(const std::vector<std::string>& chain, Purpose purpose,
                               const CancelToken* cancel) {
    VerifierVerdict verdict{"OpenSSL", "openssl", true, {}, false, {}};
    const std::string program = OpenSSLProgram();
    verdict.version = CachedVersion(program, [&] {
        return SecondWord(RunCancellable({{program, "version"}}, cancel).output);
    });
    std::vector<std::string> arguments = {program, "verify", "-x509_strict"};
    if (purpose != Purpose::Authority) {
        arguments.insert(arguments.end(),
                         {"-purpose", purpose == Purpose::Server ? "sslserver" : "sslclient"});
    }
    arguments.insert(arguments.end(), {"-CAfile", chain.back()});
    for (std::size_t i = 1; i + 1 < chain.size(); ++i) {
        arguments.insert(arguments.end(), {"-untrusted", chain[i]});
    }
    arguments.push_back(chain.front());
    const RunResult result = RunCancellable({arguments}, cancel);
    verdict.accepted = result.Succeeded() && Trimmed(result.output).ends_with(": OK");
    verdict.verdict = verdict.accepted ? "OK" : FailureText(result, "error ");
    return verdict;
}

VerifierVerdict GnuTLSVerdict(const std::vector<std::string>& chain,
                              const std::vector<CertificateFacts>& facts, Purpose purpose,
                              const std::string& certtool, const std::string& folder,
                              const CancelToken* cancel) {
    VerifierVerdict verdict{"GnuTLS", "gnutls-bin", !certtool.empty(), {}, false, {}};
    if (!verdict.found) {
        return verdict;
    }
    verdict.version = CachedVersion(certtool, [&] {
        return SecondWord(RunCancellable({{certtool, "--version"}}, cancel).output);
    });
    // certtool reads the chain, the checked certificate first, from one file.
    const std::string bundlePath = folder + "/chain.pem";
    {
        std::ofstream bundle(bundlePath, std::ios::binary);
        for (std::size_t i = 0; i + 1 < facts.size() || i == 0; ++i) {
            bundle << facts[i].pem;
        }
        if (!bundle.flush()) {
            verdict.verdict = "cannot write " + bundlePath;
            return verdict;
        }
    }
    std::vector<std::string> arguments = {certtool,     "--verify", "--load-ca-certificate",
                                          chain.back(), "--infile", bundlePath};
    if (purpose != Purpose::Authority) {
        arguments.insert(
            arguments.end(),
            {"--verify-purpose", purpose == Purpose::Server ? kServerAuthOid : kClientAuthOid});
    }
    const RunResult result = RunCancellable({arguments}, cancel);
    constexpr std::string_view kOutput = "Chain verification output: ";
    std::string text = FailureText(result, kOutput);
    if (text.starts_with(kOutput)) {
        text.erase(0, kOutput.size());
    }
    verdict.accepted = result.Succeeded() && text.starts_with("Verified.");
    verdict.verdict = verdict.accepted ? "OK" : text;
    return verdict;
}

VerifierVerdict NSSVerdict(const std::vector<std::string>& chain, Purpose purpose,
                           const VerifierPrograms& programs, const std::string& folder,
                           const CancelToken* cancel) {
    VerifierVerdict verdict{"NSS", "libnss3-tools", !programs.certutil.empty(), {}, false, {}};
    if (!verdict.found) {
        return verdict;
    }
    if (!programs.dpkgQuery.empty()) {
        verdict.version = CachedVersion(programs.certutil, [&] {
            const RunResult result =
                RunCancellable({{programs.dpkgQuery, "-W", "-f=${Version}", "libnss3"}}, cancel);
            std::string version = result.Succeeded() ? std::string(Trimmed(result.output)) : "";
            // "2:3.87.1-1+deb12u1": the upstream version between epoch and Debian revision.
            if (const std::size_t colon = version.find(':'); colon != std::string::npos) {
                version.erase(0, colon + 1);
            }
            return version.substr(0, version.find('-'));
        });
    }
    // A database of its own, in a temporary folder: the user's NSS databases stay untouched.
    const std::string database = "sql:" + folder + "/nss";
    if (::mkdir((folder + "/nss").c_str(), 0700) != 0) {
        verdict.verdict = "cannot make a temporary database";
        return verdict;
    }
    static constexpr const char* kNames[] = {"checked", "intermediate", "root"};
    for (std::size_t i = chain.size(); i-- > 0;) {
        const bool root = i + 1 == chain.size();
        const std::string nickname =
            root ? "root" : (i == 0 ? kNames[0] : kNames[1] + std::to_string(i));
        const RunResult added =
            RunCancellable({{programs.certutil, "-A", "-d", database, "-n", nickname, "-t",
                             root ? "CT,C,C" : ",,", "-a", "-i", chain[i]}},
                           cancel);
        if (!added.Succeeded()) {
            verdict.verdict = FailureText(added, "certutil:");
            return verdict;
        }
    }
    const char* usage = purpose == Purpose::Server ? "V" : purpose == Purpose::Client ? "C" : "L";
    const RunResult result = RunCancellable({{programs.certutil, "-V", "-d", database, "-n",
                                              chain.size() == 1 ? "root" : "checked", "-u", usage}},
                                            cancel);
    const std::string text = FailureText(result, "certutil:");
    verdict.accepted = result.Succeeded() && text == "certutil: certificate is valid";
    constexpr std::string_view kInvalid = "certutil: certificate is invalid: ";
    verdict.verdict = verdict.accepted             ? "OK"
                      : text.starts_with(kInvalid) ? text.substr(kInvalid.size())
                                                   : text;
    return verdict;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + names[i];
    }
    return text;
}

} // namespace

std::vector<std::string> ChainOf(const CertParameters& parameters, std::string_view name) {
    if (name == parameters.CAName) {
        return {CertificatePath(parameters.CAName)};
    }
    if (name == parameters.SubCAName) {
        return {CertificatePath(parameters.SubCAName), CertificatePath(parameters.CAName)};
    }
    return {CertificatePath(name), CertificatePath(parameters.SubCAName),
            CertificatePath(parameters.CAName)};
}

VerifierPrograms FindVerifierPrograms(const std::vector<std::string>& folders) {
    return {FindProgram("certtool", folders), FindProgram("certutil", folders),
            FindProgram("dpkg-query", folders)};
}

bool ChainVerification::Accepted() const {
    return error.empty() && EveryFoundAccepted(verdicts);
}

ChainVerification VerifyChain(const std::vector<std::string>& chain,
                              const VerifierPrograms& programs, const CancelToken* cancel) {
    ChainVerification verification;
    // Read first, in the process itself: a file that is no certificate (or no regular file, which
    // a verifier would wait on) stops the check before any verifier starts.
    std::vector<CertificateFacts> facts;
    try {
        for (const std::string& path : chain) {
            facts.push_back(ReadCertificate(path));
        }
    } catch (const ReadError& error) {
        verification.error = error.what();
        return verification;
    }
    const Purpose purpose = PurposeOf(facts.front());
    std::optional<ScratchFolder> scratch;
    try {
        scratch.emplace();
    } catch (const FileError& error) {
        verification.error = "cannot make a temporary folder: " + std::string(error.what());
        return verification;
    }

    verification.verdicts.resize(3);
    {
        // Each verifier on a thread of its own; the runner serves each child on its caller's
        // thread. Joined before the scratch folder goes.
        std::vector<std::jthread> threads;
        threads.emplace_back([&] {
            verification.verdicts[1] =
                GnuTLSVerdict(chain, facts, purpose, programs.certtool, scratch->Path(), cancel);
        });
        threads.emplace_back([&] {
            verification.verdicts[2] =
                NSSVerdict(chain, purpose, programs, scratch->Path(), cancel);
        });
        verification.verdicts[0] = OpenSSLVerdict(chain, purpose, cancel);
    }
    verification.findings = ChainRuleFindings(facts);
    return verification;
}

std::vector<std::string> VerificationLines(const ChainVerification& verification) {
    std::vector<std::string> lines;
    for (const VerifierVerdict& verdict : verification.verdicts) {
        if (!verdict.found) {
            lines.push_back(verdict.name + ": not found (Debian package " + verdict.package + ")");
            continue;
        }
        lines.push_back(verdict.name + (verdict.version.empty() ? "" : " " + verdict.version) +
                        ": " + verdict.verdict);
    }
    for (const RuleFinding& finding : verification.findings) {
        lines.push_back(finding.line);
    }
    if (!verification.error.empty()) {
        lines.push_back("Cannot verify the chain: " + verification.error);
    }
    return lines;
}

std::string VerificationSummary(const ChainVerification& verification) {
    if (!verification.error.empty()) {
        return "Chain not verified: " + verification.error;
    }
    std::vector<std::string> accepted;
    std::vector<std::string> rejected;
    for (const VerifierVerdict& verdict : verification.verdicts) {
        if (verdict.found) {
            (verdict.accepted ? accepted : rejected).push_back(verdict.name);
        }
    }
    std::string summary;
    if (accepted.empty() && rejected.empty()) {
        summary = "Chain not verified: no verifier found";
    } else if (rejected.empty()) {
        summary = "Chain verified by " + JoinNames(accepted);
    } else {
        summary = "Chain rejected by " + JoinNames(rejected);
    }
    if (const std::size_t broken = verification.findings.size(); broken > 0) {
        summary += "; " + std::to_string(broken) + (broken == 1 ? " rule" : " rules") + " broken";
    }
    return summary;
}

OperationOutcome VerifyChainOperation(const CertParameters& parameters, std::string_view name,
                                      OperationLog& log, UserDialogs& dialogs,
                                      const CancelToken* cancel, const VerifierPrograms& programs) {
    const std::optional<FolderLock> lock = LockFolderToRead(dialogs);
    if (!lock) {
        return {};
    }
    log.SetHeading("Verify chain ...");
    log.Repaint();
    const ChainVerification verification = VerifyChain(ChainOf(parameters, name), programs, cancel);
    if (cancel != nullptr && cancel->IsCancelled()) {
        log.Append("Operation cancelled while trying to verify the chain");
        return {};
    }
    for (const std::string& line : VerificationLines(verification)) {
        log.Append(line);
    }
    return {verification.Accepted(), {}};
}

} // namespace sealbright
