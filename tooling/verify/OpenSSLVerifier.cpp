#include "verify/OpenSSLVerifier.h"

#include "base/TextLines.h"
#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"

namespace sealbright {

VerifierVerdict OpenSSLVerdict(const std::vector<std::string>& chain, Purpose purpose,
                               const ChainCrls& crls, const CancelToken* cancel) {
    VerifierVerdict verdict{"OpenSSL", "openssl", true, {}, false, {}, {}};
    const std::string program = OpenSSLProgram();
    verdict.version = CachedVersion(program, [&] {
        return SecondWord(RunCancellable({{program, "version"}}, cancel).output);
    });
    std::vector<std::string> arguments = {program, "verify", "-x509_strict"};
    if (purpose != Purpose::Authority) {
        arguments.insert(arguments.end(),
                         {"-purpose", purpose == Purpose::Server ? "sslserver" : "sslclient"});
    }
    // -crl_check_all demands a CRL of every authority of the chain, the root's own issuer
    // included, and fails with "unable to get certificate CRL" where one is missing; -crl_check
    // demands the checked certificate's issuer's alone. So: every level when each certificate
    // below the root has its issuer's CRL, the checked certificate when its issuer has one, and
    // no CRL check otherwise (a CRL of a higher authority alone is held against the chain by
    // Sealbright's own reading of it).
    if (crls.CoversEveryLevel() && chain.size() > 2) {
        arguments.push_back("-crl_check_all");
    } else if (crls.CoversChecked()) {
        arguments.push_back("-crl_check");
    }
    if (crls.CoversChecked()) {
        for (const std::string& file : crls.Files()) {
            arguments.insert(arguments.end(), {"-CRLfile", file});
        }
    }
    // Its "OK" must not read as a check of CRLs it was not given.
    if (crls.Any() && !crls.CoversChecked()) {
        verdict.note = "run without the CRLs: the checked certificate's issuer has none";
    } else if (crls.CoversChecked() && chain.size() > 2 && !crls.CoversEveryLevel()) {
        verdict.note = "CRL checked for the checked certificate alone: not every authority of "
                       "the chain has one";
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

} // namespace sealbright
