#include "verify/OpenSSLVerifier.h"

#include "base/TextLines.h"
#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"

namespace sealbright {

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

} // namespace sealbright
