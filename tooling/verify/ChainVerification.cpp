#include "verify/ChainVerification.h"

#include "base/FileError.h"
#include "base/ReadError.h"
#include "base/ScratchFolder.h"
#include "inventory/Hierarchy.h"
#include "parameters/CertificatePaths.h"
#include "storage/FolderLock.h"
#include "verify/GnuTlsVerifier.h"
#include "verify/NssVerifier.h"
#include "verify/OpenSSLVerifier.h"
#include "verify/Verdicts.h"
#include "verify/VerifierRuns.h"
#include "x509/CertificateReader.h"

#include <ctime>
#include <optional>
#include <thread>

namespace sealbright {
namespace {

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ")) + names[i];
    }
    return text;
}

} // namespace

CertificateChain ChainOf(std::string_view name) {
    CertificateChain chain;
    chain.paths.push_back(CertificatePath(name));
    CertificateFacts certificate;
    try {
        certificate = ReadCertificate(chain.paths.front());
    } catch (const ReadError&) {
        return chain;
    }
    Hierarchy hierarchy = Hierarchy::OfFolder();
    const CertificateFacts* top = &certificate;
    for (const Authority* issuer : hierarchy.IssuersOf(certificate)) {
        chain.paths.push_back(CertificatePath(issuer->name));
        top = &issuer->facts;
    }
    if (!top->selfSigned) {
        chain.problem = IssuerMissingMessage(*top);
    }
    return chain;
}

VerifierPrograms FindVerifierPrograms(const std::vector<std::string>& folders) {
    return {FindProgram("certtool", folders), FindProgram("certutil", folders),
            FindProgram("dpkg-query", folders)};
}

bool ChainVerification::Accepted() const {
    return error.empty() && !revoked && EveryFoundAccepted(verdicts);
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
    ChainCrls crls;
    try {
        crls = CrlsOfChain(facts);
    } catch (const ReadError& error) {
        verification.error = error.what();
        return verification;
    }
    verification.revocations = RevocationLines(facts, crls, std::time(nullptr));
    verification.revoked = AnyRevoked(facts, crls);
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
            verification.verdicts[1] = GnuTLSVerdict(chain, facts, purpose, crls, programs.certtool,
                                                     scratch->Path(), cancel);
        });
        threads.emplace_back([&] {
            verification.verdicts[2] = NSSVerdict(chain, purpose, crls, programs.certutil,
                                                  programs.dpkgQuery, scratch->Path(), cancel);
        });
        verification.verdicts[0] = OpenSSLVerdict(chain, purpose, crls, cancel);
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
                        ": " + verdict.verdict +
                        (verdict.note.empty() ? "" : " (" + verdict.note + ")"));
    }
    lines.insert(lines.end(), verification.revocations.begin(), verification.revocations.end());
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
    } else if (verification.revoked) {
        summary = "Chain rejected: " + verification.revocations.front();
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

OperationOutcome VerifyChainOperation(const CertParameters& /*parameters*/, std::string_view name,
                                      OperationLog& log, UserDialogs& dialogs,
                                      const CancelToken* cancel, const VerifierPrograms& programs) {
    const std::optional<FolderLock> lock = LockFolderToRead(dialogs);
    if (!lock) {
        return {};
    }
    log.SetHeading("Verify chain ...");
    log.Repaint();
    const CertificateChain chain = ChainOf(name);
    if (!chain.problem.empty()) {
        ChainVerification missing;
        missing.error = chain.problem;
        for (const std::string& line : VerificationLines(missing)) {
            log.Append(line);
        }
        return {};
    }
    const ChainVerification verification = VerifyChain(chain.paths, programs, cancel);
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
