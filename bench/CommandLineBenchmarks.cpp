// What `sealbright COMMAND` costs a script beside the OpenSSL programs it runs.

#include "CommandLineBenchmarks.h"

#include "ChainScript.h"
#include "SoftToken.h"
#include "TestSupport.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/RequestConfiguration.h"
#include "parameters/CertParameters.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#ifndef SEALBRIGHT_PROGRAM
#error "SEALBRIGHT_PROGRAM must name the built command line program"
#endif

extern char** environ;

namespace sealbright::bench {
namespace {

// Wall time and the CPU time of every program that ran and was waited for, below this one.
struct Times {
    double wallSeconds = 0;
    double childSeconds = 0;
    int runs = 0;

    double MillisecondsPerRun() const { return runs > 0 ? wallSeconds * 1e3 / runs : std::nan(""); }
};

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Starts a program with its output going nowhere, as a script that keeps only the exit status
// would, and waits for it. Throws when it cannot start or does not exit with 0.
void RunQuietly(const std::vector<std::string>& arguments, Times& times) {
    const double childBefore = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    times.wallSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.childSeconds += ChildCpuSeconds() - childBefore;
    ++times.runs;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " failed");
    }
}

// ---- sealbright version -------------------------------------------------------------------

Times sealbrightVersions;
Times opensslVersions;

// Both in turns: `sealbright version` runs `openssl version -a` once, through the tooling.
void BM_CommandLineVersion(benchmark::State& state) {
    test::ScopedWorkingFolder folder;
    const std::vector<std::string> sealbright = {SEALBRIGHT_PROGRAM, "version"};
    const std::vector<std::string> openssl = VersionCommand().arguments;
    for (auto _ : state) {
        try {
            RunQuietly(sealbright, sealbrightVersions);
            RunQuietly(openssl, opensslVersions);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// ---- sealbright --version ---------------------------------------------------------------------

Times programVersions;
Times opensslPlainVersions;

// The program's start alone: `sealbright --version` runs no child, `openssl version` is the
// smallest thing the OpenSSL program does. Both in turns.
void BM_ProgramVersion(benchmark::State& state) {
    test::ScopedWorkingFolder folder;
    const std::vector<std::string> sealbright = {SEALBRIGHT_PROGRAM, "--version"};
    const std::vector<std::string> openssl = {VersionCommand().arguments.front(), "version"};
    for (auto _ : state) {
        try {
            RunQuietly(sealbright, programVersions);
            RunQuietly(openssl, opensslPlainVersions);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// ---- sealbright chain ---------------------------------------------------------------------

std::vector<std::string> ChainCommandLine() {
    return {SEALBRIGHT_PROGRAM,
            "chain",
            "--common-name",
            "localhost",
            "--country",
            "DE",
            "--organisation",
            "Sealbright Bench",
            "--yes"};
}

Times commandLineChains;
Times scriptChains;

// The whole chain both ways, in turns, each way's wall time set against the CPU time of the
// programs it ran: how long an RSA key takes is a matter of chance (the search for primes).
void BM_CommandLineChain(benchmark::State& state) {
    test::ScopedWorkingFolder folder;
    // The command line's chain: the user certificate for 397 days unless --days says otherwise.
    CertParameters parameters = ChainParameters();
    parameters.ValidityCA = "397";
    const std::vector<std::string> script = {"/bin/sh", "./chain.sh"};
    for (auto _ : state) {
        // Written anew for each chain, outside the measurement: its serials are new ones, as
        // the operation's are, and the record takes each once.
        { std::ofstream("chain.sh") << ChainScript(parameters); }
        try {
            RunQuietly(ChainCommandLine(), commandLineChains);
            RunQuietly(script, scriptChains);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// ---- sealbright list ----------------------------------------------------------------------

std::map<long long, Times> lists;
std::map<long long, Times> singleReads;

// A chain of P-256 keys and `leaves` more leaves under its sub CA, all signed by the OpenSSL
// program with one request: what `list` reads, not what it costs.
void MakeFolderOfLeaves(long long leaves) {
    Times setup;
    RunQuietly(
        {SEALBRIGHT_PROGRAM, "chain", "--key-type", "p256", "--common-name", "bench.test", "--yes"},
        setup);
    const std::string openssl = VersionCommand().arguments.front();
    RunQuietly({openssl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-out", "leaf.key"},
               setup);
    RunQuietly({openssl, "req", "-new", "-key", "leaf.key", "-subj", "/CN=leaf.bench.test", "-out",
                "leaf.csr"},
               setup);
    for (long long i = 1; i <= leaves; ++i) {
        RunQuietly({openssl, "x509", "-req", "-in", "leaf.csr", "-CA", "Certs/sub_CA.crt", "-CAkey",
                    "Certs/sub_CA.key", "-set_serial", std::to_string(1000 + i), "-days", "100",
                    "-out", "Certs/leaf" + std::to_string(i) + ".crt"},
                   setup);
    }
}

// `sealbright list --json` against one `openssl x509 -noout -enddate` of one of the leaves, in
// turns: the reader reads every certificate in the process, where a script would run the OpenSSL
// program once per certificate.
void BM_List(benchmark::State& state) {
    test::ScopedWorkingFolder folder;
    const long long leaves = state.range(0);
    try {
        MakeFolderOfLeaves(leaves);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    const std::vector<std::string> list = {SEALBRIGHT_PROGRAM, "list", "--json"};
    const std::vector<std::string> one = {
        VersionCommand().arguments.front(), "x509", "-noout", "-enddate", "-in", "Certs/leaf1.crt"};
    for (auto _ : state) {
        try {
            RunQuietly(list, lists[leaves]);
            RunQuietly(one, singleReads[leaves]);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// ---- user, sign --csr, revoke + crl in a folder of many leaves ------------------------------

// The record of the folder's sub CA holds every leaf, as it does when Sealbright signed them:
// the bench writes their lines itself, in the record's own format, to save a thousand runs of
// `openssl ca`.
void RecordLeaves(long long leaves) {
    std::ofstream record("Certs/sub_CA.index.txt", std::ios::app);
    for (long long i = 1; i <= leaves; ++i) {
        char serial[32];
        std::snprintf(serial, sizeof serial, "%04llX", 1000 + i);
        record << "V\t300101000000Z\t\t" << serial << "\tunknown\t/CN=leaf.bench.test\n";
    }
}

// The raw commands' own authority: `openssl ca` with a copy of the sub CA's record, as a script
// of OpenSSL commands alone would keep it.
void WriteRawAuthority() {
    std::filesystem::create_directories("raw/new");
    std::filesystem::copy_file("Certs/sub_CA.index.txt", "raw/index.txt");
    { std::ofstream("raw/index.txt.attr") << "unique_subject = no\n"; }
    { std::ofstream("raw/crlnumber") << "01\n"; }
    // Read though -rand_serial gives the serials.
    { std::ofstream("raw/serial") << "01\n"; }
    std::ofstream("raw/ca.cnf")
        << "[ca]\ndefault_ca = raw\n[raw]\n"
           "database = raw/index.txt\nnew_certs_dir = raw/new\nserial = raw/serial\n"
           "crlnumber = raw/crlnumber\ndefault_md = sha256\n"
           "default_crl_days = 30\npolicy = any\nunique_subject = no\n"
           "copy_extensions = copy\n[any]\ncommonName = supplied\n";
}

struct LeafTimes {
    Times user, rawUser, sign, revokeAndCrl, rawRevokeAndCrl;
};
std::map<long long, LeafTimes> leafTimes;

// Runs `work` in `folder`, then comes back to the folder it was in.
void InFolder(const std::filesystem::path& folder, const std::function<void()>& work) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    try {
        work();
    } catch (...) {
        std::filesystem::current_path(previous);
        throw;
    }
    std::filesystem::current_path(previous);
}

// A folder of `leaves` leaves held in the sub CA's record, the raw commands' authority beside it,
// and a request to sign: in the working folder.
void MakeSigningFolder(long long leaves, const std::string& openssl) {
    MakeFolderOfLeaves(leaves);
    RecordLeaves(leaves);
    WriteRawAuthority();
    Times setup;
    RunQuietly({openssl, "req", "-new", "-key", "leaf.key", "-subj", "/CN=signed.bench.test",
                "-addext", "subjectAltName=DNS:signed.bench.test", "-out", "signed.csr"},
               setup);
}

// One round in the working folder of `leaves` leaves, in turns: `sealbright user` and the OpenSSL
// commands that make a leaf (`genpkey`, `req`, `ca`); `sealbright sign --csr`; `sealbright revoke`
// then `sealbright crl`, and `ca -revoke` then `ca -gencrl`. Each round makes or revokes
// certificates of its own.
void SigningRound(long long leaves, int round, const std::string& openssl) {
    LeafTimes& times = leafTimes[leaves];
    const std::string n = std::to_string(round);
    RunQuietly({SEALBRIGHT_PROGRAM, "user", "--user-name", "u" + n, "--common-name",
                "u" + n + ".bench.test", "--key-type", "p256", "--yes"},
               times.user);
    Times& raw = times.rawUser;
    RunQuietly({openssl, "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-out", "raw/u.key"},
               raw);
    RunQuietly({openssl, "req", "-new", "-key", "raw/u.key", "-subj", "/CN=u" + n + ".bench.test",
                "-out", "raw/u.csr"},
               raw);
    RunQuietly({openssl, "ca", "-config", "raw/ca.cnf", "-batch", "-notext", "-rand_serial",
                "-days", "397", "-cert", "Certs/sub_CA.crt", "-keyfile", "Certs/sub_CA.key", "-in",
                "raw/u.csr", "-out", "raw/u.crt"},
               raw);
    raw.runs -= 2; // one leaf, three commands
    RunQuietly({SEALBRIGHT_PROGRAM, "sign", "--csr", "signed.csr", "--name", "s" + n, "--yes"},
               times.sign);
    RunQuietly(
        {SEALBRIGHT_PROGRAM, "revoke", "--name", "leaf" + n, "--reason", "keyCompromise", "--yes"},
        times.revokeAndCrl);
    // The sub CA's CRL alone, as the raw commands make it (without --name, every
    // authority's CRL is published).
    RunQuietly({SEALBRIGHT_PROGRAM, "crl", "--name", "sub_CA"}, times.revokeAndCrl);
    --times.revokeAndCrl.runs;
    Times& rawRevoke = times.rawRevokeAndCrl;
    RunQuietly({openssl, "ca", "-config", "raw/ca.cnf", "-cert", "Certs/sub_CA.crt", "-keyfile",
                "Certs/sub_CA.key", "-revoke", "Certs/leaf" + n + ".crt", "-crl_reason",
                "keyCompromise"},
               rawRevoke);
    RunQuietly({openssl, "ca", "-config", "raw/ca.cnf", "-cert", "Certs/sub_CA.crt", "-keyfile",
                "Certs/sub_CA.key", "-gencrl", "-out", "raw/crl.pem"},
               rawRevoke);
    --rawRevoke.runs;
}

// The folders of 10 and of 1000 leaves, in turns: each round runs in both, the one first in odd
// rounds and the other in even ones, so that a load that changes while the benchmark runs weighs
// on both alike and their ratio is the folder's own.
void BM_SigningInAFolder(benchmark::State& state) {
    const std::string openssl = VersionCommand().arguments.front();
    const test::TemporaryFolder few("sealbright-bench-10");
    const test::TemporaryFolder many("sealbright-bench-1000");
    const std::vector<std::pair<long long, const std::filesystem::path*>> folders = {
        {10, &few.Path()}, {1000, &many.Path()}};
    try {
        for (const auto& [leaves, folder] : folders) {
            InFolder(*folder, [&, leaves = leaves] { MakeSigningFolder(leaves, openssl); });
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        ++round;
        try {
            for (std::size_t i = 0; i < folders.size(); ++i) {
                const auto& [leaves, folder] = folders[(i + static_cast<std::size_t>(round)) % 2];
                InFolder(*folder, [&, leaves = leaves] { SigningRound(leaves, round, openssl); });
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

// ---- sealbright user under a sub CA on a token ------------------------------------------------

Times tokenUsers;
Times fileUsers;

// Runs `arguments` in `folder`, then comes back to the folder it was in.
void RunQuietlyIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                  Times& times) {
    InFolder(folder, [&] { RunQuietly(arguments, times); });
}

std::vector<std::string> UserCommandLine(int run) {
    return {SEALBRIGHT_PROGRAM, "user",         "--key-type",  "p256",
            "--common-name",    "www.lab.test", "--user-name", "www" + std::to_string(run),
            "--days",           "397",          "--yes"};
}

// `user` under a sub CA whose key is on a SoftHSM2 token against `user` under a sub CA whose key
// is in a file, P-256 both, in turns: what the token's checks and the engine add to one
// operation. The token is the benchmark's own, its module named.
void BM_TokenUser(benchmark::State& state) {
    if (const std::string missing = test::MissingTokenTools(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    const test::SoftToken token("benchca", "4711");
    const test::TemporaryFolder onToken("sealbright-bench-token");
    const test::TemporaryFolder inFiles("sealbright-bench-files");
    const std::filesystem::path pin = onToken.Path() / "pin";
    try {
        test::WritePrivateFile(pin, token.Pin() + "\n");
        Times setup;
        RunQuietlyIn(onToken.Path(),
                     {SEALBRIGHT_PROGRAM, "chain", "--common-name", "www.lab.test", "--key-type",
                      "p256", "--token", token.Label(), "--pkcs11-module", token.Module(),
                      "--pin-file", pin.string(), "--yes"},
                     setup);
        RunQuietlyIn(inFiles.Path(),
                     {SEALBRIGHT_PROGRAM, "chain", "--common-name", "www.lab.test", "--key-type",
                      "p256", "--yes"},
                     setup);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    int run = 0;
    for (auto _ : state) {
        try {
            std::vector<std::string> user = UserCommandLine(run);
            RunQuietlyIn(inFiles.Path(), user, fileUsers);
            user.insert(user.end(), {"--pin-file", pin.string()});
            RunQuietlyIn(onToken.Path(), user, tokenUsers);
            ++run;
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

} // namespace

void RegisterCommandLineBenchmarks() {
    using benchmark::kMillisecond;
    BENCHMARK(BM_ProgramVersion)->Unit(kMillisecond)->UseRealTime()->Iterations(500);
    BENCHMARK(BM_CommandLineVersion)->Unit(kMillisecond)->UseRealTime()->Iterations(300);
    BENCHMARK(BM_CommandLineChain)->Unit(kMillisecond)->UseRealTime()->Iterations(20);
    BENCHMARK(BM_List)->Arg(100)->Arg(1000)->Unit(kMillisecond)->UseRealTime()->Iterations(10);
    BENCHMARK(BM_TokenUser)->Unit(kMillisecond)->UseRealTime()->Iterations(20);
    BENCHMARK(BM_SigningInAFolder)->Unit(kMillisecond)->UseRealTime()->Iterations(7);
}

std::vector<Row> CommandLineRows(const RecordingReporter& results) {
    std::vector<Row> rows;
    const bool start = results.Has("BM_ProgramVersion");
    rows.push_back({"start: sealbright --version (no child) vs openssl version",
                    start ? programVersions.MillisecondsPerRun() : std::nan(""),
                    start ? opensslPlainVersions.MillisecondsPerRun() : std::nan(""), "ms", 1.0});
    // The program links libcrypto (to read certificates), which it loads at every start.
    const bool version = results.Has("BM_CommandLineVersion");
    rows.push_back({"start: sealbright version vs openssl version -a",
                    version ? sealbrightVersions.MillisecondsPerRun() : std::nan(""),
                    version ? opensslVersions.MillisecondsPerRun() : std::nan(""), "ms", 1.6});
    const bool chain = results.Has("BM_CommandLineChain");
    const auto wallPerCpu = [&](const Times& times) {
        return chain ? times.wallSeconds / times.childSeconds : std::nan("");
    };
    rows.push_back(
        {"whole chain, 2048 bits: sealbright chain vs shell script (wall s per OpenSSL CPU s)",
         wallPerCpu(commandLineChains), wallPerCpu(scriptChains), "", 1.05});
    const bool listed = results.Has("BM_List/100") && results.Has("BM_List/1000");
    rows.push_back({"list --json, 1000 leaves vs one openssl x509 -noout -enddate",
                    listed ? lists[1000].MillisecondsPerRun() : std::nan(""),
                    listed ? singleReads[1000].MillisecondsPerRun() : std::nan(""), "ms", 10.0});
    // The three certificates of the chain are read too.
    rows.push_back({"list --json per certificate: 1000 leaves vs 100",
                    listed ? lists[1000].MillisecondsPerRun() / 1003 : std::nan(""),
                    listed ? lists[100].MillisecondsPerRun() / 103 : std::nan(""), "ms", 1.2});
    const bool token = results.Has("BM_TokenUser");
    rows.push_back({"user, P-256: sub CA's key on a SoftHSM2 token vs in a file",
                    token ? tokenUsers.MillisecondsPerRun() : std::nan(""),
                    token ? fileUsers.MillisecondsPerRun() : std::nan(""), "ms", 1.5});
    // What grows with the folder: the same operation at 1000 leaves against 10; and at 1000
    // leaves against the OpenSSL commands alone.
    const bool signing = results.Has("BM_SigningInAFolder");
    const auto ms = [&](Times LeafTimes::*times, long long leaves) {
        return signing ? (leafTimes[leaves].*times).MillisecondsPerRun() : std::nan("");
    };
    rows.push_back({"user: 1000 leaves vs 10", ms(&LeafTimes::user, 1000), ms(&LeafTimes::user, 10),
                    "ms", 1.2});
    rows.push_back({"sign --csr: 1000 leaves vs 10", ms(&LeafTimes::sign, 1000),
                    ms(&LeafTimes::sign, 10), "ms", 1.2});
    rows.push_back({"revoke + crl: 1000 leaves vs 10", ms(&LeafTimes::revokeAndCrl, 1000),
                    ms(&LeafTimes::revokeAndCrl, 10), "ms", 1.2});
    rows.push_back({"user, 1000 leaves: sealbright vs genpkey + req + ca",
                    ms(&LeafTimes::user, 1000), ms(&LeafTimes::rawUser, 1000), "ms", 2.0});
    rows.push_back({"revoke + crl, 1000 leaves: sealbright vs ca -revoke + ca -gencrl",
                    ms(&LeafTimes::revokeAndCrl, 1000), ms(&LeafTimes::rawRevokeAndCrl, 1000), "ms",
                    2.0});
    return rows;
}

} // namespace sealbright::bench
