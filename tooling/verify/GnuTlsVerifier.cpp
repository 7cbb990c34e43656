#include "verify/GnuTlsVerifier.h"

#include "process/RunAndCapture.h"

#include <fstream>

namespace sealbright {

VerifierVerdict GnuTLSVerdict(const std::vector<std::string>& chain,
                              const std::vector<CertificateFacts>& facts, Purpose purpose,
                              const ChainCrls& crls, const std::string& certtool,
                              const std::string& folder, const CancelToken* cancel) {
    VerifierVerdict verdict{"GnuTLS", "gnutls-bin", !certtool.empty(), {}, false, {}, {}};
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
    for (const std::string& crl : crls.Files()) {
        arguments.insert(arguments.end(), {"--load-crl", crl});
    }
    if (purpose != Purpose::Authority) {
        arguments.insert(arguments.end(), {"--verify-purpose", purpose == Purpose::Server
                                                                   ? std::string(kServerAuthOid)
                                                                   : std::string(kClientAuthOid)});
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

} // namespace sealbright
