#include "verify/NssVerifier.h"

#include "base/Paths.h"
#include "base/TextLines.h"
#include "openssl/OpenSSLProgram.h"
#include "process/RunAndCapture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace sealbright {

VerifierVerdict NSSVerdict(const std::vector<std::string>& chain, Purpose purpose,
                           const ChainCrls& crls, const std::string& certutil,
                           const std::string& dpkgQuery, const std::string& folder,
                           const CancelToken* cancel) {
    VerifierVerdict verdict{"NSS", "libnss3-tools", !certutil.empty(), {}, false, {}, {}};
    if (!verdict.found) {
        return verdict;
    }
    if (!dpkgQuery.empty()) {
        verdict.version = CachedVersion(certutil, [&] {
            const RunResult result =
                RunCancellable({{dpkgQuery, "-W", "-f=${Version}", "libnss3"}}, cancel);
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
            RunCancellable({{certutil, "-A", "-d", database, "-n", nickname, "-t",
                             root ? "CT,C,C" : ",,", "-a", "-i", chain[i]}},
                           cancel);
        if (!added.Succeeded()) {
            verdict.verdict = FailureText(added, "certutil:");
            return verdict;
        }
    }
    const std::vector<std::string> crlFiles = crls.Files();
    if (!crlFiles.empty()) {
        const std::string crlutil = certutil.substr(0, certutil.rfind('/') + 1) + "crlutil";
        if (::access(crlutil.c_str(), X_OK) != 0) {
            verdict.verdict = "crlutil was not found beside certutil: the CRLs cannot be checked";
            return verdict;
        }
        for (std::size_t i = 0; i < crlFiles.size(); ++i) {
            const std::string der = folder + "/crl" + std::to_string(i) + ".der";
            const RunResult converted = RunCancellable(
                {{OpenSSLProgram(), "crl", "-in", crlFiles[i], "-outform", "DER", "-out", der}},
                cancel);
            if (!converted.Succeeded()) {
                verdict.verdict = "cannot convert " + DisplayPath(crlFiles[i]) +
                                  " for crlutil: " + FailureText(converted, "");
                return verdict;
            }
            const RunResult imported =
                RunCancellable({{crlutil, "-I", "-d", database, "-i", der}}, cancel);
            if (!imported.Succeeded()) {
                verdict.verdict = FailureText(imported, "crlutil:");
                return verdict;
            }
        }
    }
    const char* usage = purpose == Purpose::Server ? "V" : purpose == Purpose::Client ? "C" : "L";
    const RunResult result = RunCancellable({{certutil, "-V", "-d", database, "-n",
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

} // namespace sealbright
