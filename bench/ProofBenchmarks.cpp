/*
 * Measures the tooling's chain verification and TLS handshake test against the same programs run
 * directly. ChainFolder makes the default chain in a scratch working folder the first time any
 * benchmark here needs it. Every benchmark then reads the certificates under Certs from that
 * folder by relative path. RegisterProofBenchmarks registers the four benchmarks. After they have
 * run, ProofRows turns the recorded mean times into two table rows and ends the chain folder, so
 * it must come last.
 */
#include "ProofBenchmarks.h"

#include "TestSupport.h"
#include "base/ScratchFolder.h"
#include "openssl/OpenSSLProgram.h"
#include "operations/ChainOperations.h"
#include "parameters/CertParameters.h"
#include "parameters/DefaultParameters.h"
#include "process/RunAndCapture.h"
#include "report/OperationLog.h"
#include "report/UserDialogs.h"
#include "verify/ChainVerification.h"
#include "verify/TlsHandshake.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace sealbright::bench {
namespace {

// Dialogs for running without a user: every confirmation is answered yes, while a message or a
// password question throws, so generation that needs either stops with an error instead of
// waiting.
class YesDialogs : public UserDialogs {
public:
    void ShowMessage(const std::string& message) override {
        throw std::runtime_error("unexpected message: " + message);
    }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> AskPassword(const std::string& question) override {
        throw std::runtime_error("unexpected password question: " + question);
    }
};

// The default parameters with the common name localhost, the host name the handshake clients are
// told to check.
CertParameters Parameters() {
    CertParameters parameters = DefaultParameters();
    parameters.CommonName = "localhost";
    return parameters;
}

// The operations' default chain, made once, in a folder that stays the working folder while the
// benchmarks of this file run.
std::unique_ptr<test::ScopedWorkingFolder>& ChainFolder() {
    // Static, so the chain is generated only on the first call and kept until ProofRows resets the
    // pointer.
    static std::unique_ptr<test::ScopedWorkingFolder> folder;
    if (!folder) {
        folder = std::make_unique<test::ScopedWorkingFolder>();
        TextLog log;
        YesDialogs dialogs;
        if (!GenerateChain(Parameters(), ChainChoice{}, log, dialogs).succeeded) {
            throw std::runtime_error("cannot make the chain: " + log.Text());
        }
    }
    return folder;
}

// Throws with the command's captured output unless it succeeded; the arguments must not be empty,
// since the first one names the program in the message.
void MustSucceed(const Command& command) {
    const RunResult result = RunAndCapture(command);
    if (!result.Succeeded()) {
        throw std::runtime_error(command.arguments.front() + " failed: " + result.output);
    }
}

// Paths relative to the chain folder: leaf first, then the intermediate, then the root. The
// commands below take index 2 as the trusted root and index 1 as the untrusted intermediate.
const std::vector<std::string> kChain = {"./Certs/User.crt", "./Certs/sub_CA.crt",
                                         "./Certs/CA.crt"};

// Stops the loop at the first rejection, marking the benchmark as failed.
void BM_VerifyChain(benchmark::State& state) {
    ChainFolder();
    const VerifierPrograms programs = FindVerifierPrograms();
    for (auto _ : state) {
        if (!VerifyChain(kChain, programs, nullptr).Accepted()) {
            state.SkipWithError("chain not accepted");
            break;
        }
    }
}

// Each verifier's own commands, one after another, as a user would run them.
void BM_VerifiersAlone(benchmark::State& state) {
    ChainFolder();
    const VerifierPrograms programs = FindVerifierPrograms();
    // The bundle holds the leaf followed by the intermediate, for certtool's --infile, and is
    // written once, outside the timed loop.
    const ScratchFolder bundleFolder;
    const std::string bundle = bundleFolder.Path() + "/chain.pem";
    {
        std::ofstream out(bundle);
        out << std::ifstream("Certs/User.crt").rdbuf() << std::ifstream("Certs/sub_CA.crt").rdbuf();
    }
    for (auto _ : state) {
        MustSucceed({{OpenSSLProgram(), "verify", "-x509_strict", "-purpose", "sslserver",
                      "-CAfile", kChain[2], "-untrusted", kChain[1], kChain[0]},
                     std::nullopt});
        MustSucceed({{programs.certtool, "--verify", "--load-ca-certificate", kChain[2], "--infile",
                      bundle, "--verify-purpose", "1.3.6.1.5.5.7.3.1"},
                     std::nullopt});
        // A fresh NSS database each round, so the imports never meet certificates left by an
        // earlier round; only the root is added with trust flags, the other two with none.
        const ScratchFolder nss;
        const std::string database = "sql:" + nss.Path();
        MustSucceed({{programs.certutil, "-A", "-d", database, "-n", "root", "-t", "CT,C,C", "-a",
                      "-i", kChain[2]},
                     std::nullopt});
        MustSucceed({{programs.certutil, "-A", "-d", database, "-n", "sub", "-t", ",,", "-a", "-i",
                      kChain[1]},
                     std::nullopt});
        MustSucceed({{programs.certutil, "-A", "-d", database, "-n", "user", "-t", ",,", "-a", "-i",
                      kChain[0]},
                     std::nullopt});
        // Verifies the leaf against the root and intermediate just imported into this round's
        // database.
        MustSucceed(
            {{programs.certutil, "-V", "-d", database, "-n", "user", "-u", "V"}, std::nullopt});
    }
}

void BM_Handshake(benchmark::State& state) {
    ChainFolder();
    // The clients are looked up once, before the loop, so the search is not timed.
    const HandshakeClients clients = FindHandshakeClients();
    for (auto _ : state) {
        if (!TestHandshake(Parameters(), "User", clients, nullptr).Passed()) {
            state.SkipWithError("handshake failed");
            break;
        }
    }
}

// The handshake's commands in bash: the server's port read from its own line, no polling.
void BM_HandshakeScript(benchmark::State& state) {
    ChainFolder();
    const HandshakeClients clients = FindHandshakeClients();
    const std::string openssl = OpenSSLProgram();
    // The server listens on port 0, so the system picks a free port, and prints it on a line
    // starting with ACCEPT. The loop keeps what follows the last colon, so a line ending ":43211"
    // gives 43211. Every program runs with an environment holding only RANDFILE and OPENSSL_CONF.
    // Under set -eu, a failing client fails the whole script, and MustSucceed then throws.
    const std::string script =
        "set -eu\n"
        "e='env -i RANDFILE=./.rnd OPENSSL_CONF=./openssl.cfg'\n"
        "empty=$(mktemp -d)\n"
        "coproc SERVER { exec $e " +
        openssl +
        " s_server -accept 127.0.0.1:0 -cert "
        "Certs/User.crt -key Certs/User.key -cert_chain Certs/sub_CA.crt -www -no-CApath "
        "-no-CAstore < /dev/null 2>&1; }\n"
        "port=\n"
        "while read -r line <&\"${SERVER[0]}\"; do\n"
        "  case $line in ACCEPT*) port=${line##*:}; break;; esac\n"
        "done\n"
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | $e " +
        openssl +
        " s_client -connect "
        "127.0.0.1:$port -servername localhost -verify_return_error -verify_hostname localhost "
        "-CAfile Certs/CA.crt -no-CApath -no-CAstore -brief -ign_eof > /dev/null 2>&1\n"
        "$e " +
        clients.gnutlsCli +
        " 127.0.0.1 --port $port --x509cafile Certs/CA.crt "
        "--verify-hostname localhost --sni-hostname localhost < /dev/null > /dev/null 2>&1\n"
        "$e " +
        clients.curl +
        " -q --silent --show-error --output /dev/null --cacert "
        "Certs/CA.crt --capath \"$empty\" --noproxy '*' --resolve localhost:$port:127.0.0.1 "
        "https://localhost:$port/\n"
        "kill $SERVER_PID; wait $SERVER_PID 2>/dev/null || true\n"
        "rmdir \"$empty\"\n";
    // Each round starts a new bash, a new server and all three clients, so their start-up falls
    // inside the measured time.
    for (auto _ : state) {
        MustSucceed({{"/bin/bash", "-c", script}, std::nullopt});
    }
}

} // namespace

// Each benchmark reports real time in milliseconds and runs for at least three seconds; whichever
// runs first makes the chain folder.
void RegisterProofBenchmarks() {
    using benchmark::kMillisecond;
    BENCHMARK(BM_VerifiersAlone)->Unit(kMillisecond)->UseRealTime()->MinTime(3.0);
    BENCHMARK(BM_VerifyChain)->Unit(kMillisecond)->UseRealTime()->MinTime(3.0);
    BENCHMARK(BM_HandshakeScript)->Unit(kMillisecond)->UseRealTime()->MinTime(3.0);
    BENCHMARK(BM_Handshake)->Unit(kMillisecond)->UseRealTime()->MinTime(3.0);
}

std::vector<Row> ProofRows(const RecordingReporter& results) {
    // Seconds per iteration become milliseconds; a benchmark left out by the filter yields NaN,
    // and PrintTable then drops its row.
    const auto ms = [&](const char* name) { return results.Seconds(name) * 1e3; };
    // Destroys the chain folder, ending its time as the working folder; this must follow every
    // benchmark above.
    ChainFolder().reset();
    // Each row sets the tooling's time against the same programs run directly. A target of 1.10
    // allows the tooling ten percent more: 55 ms against 50 ms just meets it.
    return {{"verify chain: three verifiers at once vs each run alone, added up",
             ms("BM_VerifyChain"), ms("BM_VerifiersAlone"), "ms", 1.10},
            {"TLS handshake, three clients: tooling vs shell script", ms("BM_Handshake"),
             ms("BM_HandshakeScript"), "ms", 1.10}};
}

} // namespace sealbright::bench
