// What the runner and the operations add beside the programs they start.

#include "ToolingBenchmarks.h"

#include "ChainScript.h"
#include "TestSupport.h"
#include "base/UniqueFd.h"
#include "openssl/OpenSSLCommands.h"
#include "openssl/RequestConfiguration.h"
#include "operations/ChainOperations.h"
#include "parameters/CertificatePaths.h"
#include "plan/CertificatePlans.h"
#include "process/RunAndCapture.h"
#include "report/OperationLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace sealbright::bench {
namespace {

constexpr std::size_t kCaptureBytes = 256u * 1024 * 1024;
constexpr std::size_t kReadSize = 64 * 1024;

const std::vector<std::string> kTrivial = {"/bin/true"};

std::vector<std::string> VersionCommandLine() {
    return VersionCommand().arguments;
}

std::vector<std::string> CaptureCommandLine() {
    return {"/usr/bin/head", "-c", std::to_string(kCaptureBytes), "/dev/zero"};
}

std::vector<char*> Argv(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The least a program can be started with: posix_spawn with its output going to `outputFd`
// (or /dev/null), and waitpid.
pid_t BareSpawn(const std::vector<std::string>& arguments, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv = Argv(arguments);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads a child's output with the plainest loop that keeps it: appended to one string, as any
// program that keeps the output must.
std::size_t ReadAndKeep(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = BareSpawn(arguments, writeEnd.Get());
    writeEnd.Reset();
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    std::string kept;
    ssize_t got;
    while ((got = read(readEnd.Get(), buffer.get(), kReadSize)) != 0) {
        if (got > 0) {
            kept.append(buffer.get(), static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    Wait(pid);
    benchmark::DoNotOptimize(kept.data());
    return kept.size();
}

std::size_t Capture(const std::vector<std::string>& arguments) {
    const RunResult result = RunAndCapture(Command{arguments, {}});
    if (!result.Succeeded()) {
        throw std::runtime_error(arguments[0] + ": " + DescribeEnding(result));
    }
    return result.output.size();
}

void BM_StartTrivial_RunAndCapture(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Capture(kTrivial));
    }
}
void BM_StartTrivial_BareSpawn(benchmark::State& state) {
    for (auto _ : state) {
        Wait(BareSpawn(kTrivial, -1));
    }
}
void BM_StartVersion_RunAndCapture(benchmark::State& state) {
    const auto arguments = VersionCommandLine();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Capture(arguments));
    }
}
void BM_StartVersion_BareSpawn(benchmark::State& state) {
    const auto arguments = VersionCommandLine();
    for (auto _ : state) {
        Wait(BareSpawn(arguments, -1));
    }
}
// Wall time of each way of taking in 256 MiB, summed over the rounds. The two ways run in turns,
// so that a machine busy with other work weighs on both alike.
struct CaptureTimes {
    double keepSeconds = 0;
    double captureSeconds = 0;
    int rounds = 0;
};
CaptureTimes captureTimes;

template <typename Read> double SecondsOf(Read read) {
    const auto start = std::chrono::steady_clock::now();
    read();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Capture256MiB(benchmark::State& state) {
    const auto arguments = CaptureCommandLine();
    for (auto _ : state) {
        captureTimes.keepSeconds += SecondsOf([&] {
            if (ReadAndKeep(arguments) != kCaptureBytes) {
                state.SkipWithError("short read");
            }
        });
        captureTimes.captureSeconds += SecondsOf([&] {
            if (Capture(arguments) != kCaptureBytes) {
                state.SkipWithError("short capture");
            }
        });
        ++captureTimes.rounds;
    }
}

// ---- The whole chain -------------------------------------------------------------------

class YesDialogs : public UserDialogs {
public:
    void ShowMessage(const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }
};

// Wall time and the CPU time of the OpenSSL programs (and, for the script, of the shell and
// its helpers), summed over the chains each way.
struct ChainTimes {
    double wallSeconds = 0;
    double childSeconds = 0;
};
ChainTimes toolingChains;
ChainTimes scriptChains;
ChainTimes toolingP256Chains;
ChainTimes scriptP256Chains;
int rsaChains = 0;
int p256Chains = 0;

double ChildCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Run> void Measure(ChainTimes& times, Run run) {
    const double childBefore = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    times.wallSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.childSeconds += ChildCpuSeconds() - childBefore;
}

// The whole chain both ways, in turns. How long RSA key generation takes is a matter of chance
// (the search for primes), so each way's wall time is set against the CPU time its OpenSSL
// programs took: what is left is what the way of running them adds.
void RunChains(benchmark::State& state, const CertParameters& parameters, ChainTimes& tooling,
               ChainTimes& script, int& chains) {
    test::ScopedWorkingFolder folder;
    YesDialogs dialogs;
    for (auto _ : state) {
        // Written anew for each chain, outside the measurement: its serials are new ones, as
        // the operation's are, and the record takes each once.
        state.PauseTiming();
        { std::ofstream("chain.sh") << ChainScript(parameters); }
        state.ResumeTiming();
        Measure(tooling, [&] {
            TextLog log;
            if (!GenerateChain(parameters, ChainChoice{}, log, dialogs).succeeded) {
                state.SkipWithError("the chain failed");
            }
        });
        Measure(script, [&] {
            if (std::system("/bin/sh ./chain.sh > /dev/null 2>&1") != 0) {
                state.SkipWithError("the script failed");
            }
        });
        ++chains;
    }
}

void BM_Chain(benchmark::State& state) {
    RunChains(state, ChainParameters(), toolingChains, scriptChains, rsaChains);
}

// The same chain with ECDSA P-256 keys (genpkey), whose keys take milliseconds: what running the
// commands adds weighs more here than beside RSA's search for primes.
void BM_ChainP256(benchmark::State& state) {
    CertParameters parameters = ChainParameters();
    parameters.Options.Key = KeyType::EcdsaP256;
    RunChains(state, parameters, toolingP256Chains, scriptP256Chains, p256Chains);
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// How far this process's resident memory rises above where it was while `read` runs, in MiB,
// sampled every millisecond: the kernel's own high-water mark (ru_maxrss) misses memory that is
// freed again before the process ends, such as a string's old buffer after it has grown.
template <typename Read> double PeakRiseMiB(Read read) {
    const long before = ResidentKiB();
    std::atomic<bool> done{false};
    long peak = before;
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak, ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const std::size_t got = read(CaptureCommandLine());
    done.store(true);
    sampler.join();
    if (got != kCaptureBytes) {
        throw std::runtime_error("the memory measurement read too little");
    }
    return static_cast<double>(peak - before) / 1024.0;
}

} // namespace

void RegisterToolingBenchmarks() {
    using benchmark::kMillisecond;
    BENCHMARK(BM_StartTrivial_BareSpawn)->Unit(kMillisecond)->UseRealTime()->MinTime(2.0);
    BENCHMARK(BM_StartTrivial_RunAndCapture)->Unit(kMillisecond)->UseRealTime()->MinTime(2.0);
    BENCHMARK(BM_StartVersion_BareSpawn)->Unit(kMillisecond)->UseRealTime()->MinTime(2.0);
    BENCHMARK(BM_StartVersion_RunAndCapture)->Unit(kMillisecond)->UseRealTime()->MinTime(2.0);
    BENCHMARK(BM_Capture256MiB)->Unit(kMillisecond)->UseRealTime()->Iterations(8);
    BENCHMARK(BM_Chain)->Unit(kMillisecond)->UseRealTime()->Iterations(20);
    BENCHMARK(BM_ChainP256)->Unit(kMillisecond)->UseRealTime()->Iterations(40);
}

std::vector<Row> ToolingRows(const RecordingReporter& results) {
    const auto ms = [&](const char* name) { return results.Seconds(name) * 1e3; };
    std::vector<Row> rows;
    rows.push_back({"start: /bin/true, RunAndCapture vs bare posix_spawn",
                    ms("BM_StartTrivial_RunAndCapture"), ms("BM_StartTrivial_BareSpawn"), "ms",
                    1.10});
    rows.push_back({"start: openssl version, RunAndCapture vs bare posix_spawn",
                    ms("BM_StartVersion_RunAndCapture"), ms("BM_StartVersion_BareSpawn"), "ms",
                    1.10});
    if (results.Has("BM_Capture256MiB")) {
        const double rounds = captureTimes.rounds;
        rows.push_back({"capture 256 MiB: RunAndCapture vs read-and-keep loop",
                        captureTimes.captureSeconds / rounds * 1e3,
                        captureTimes.keepSeconds / rounds * 1e3, "ms", 1.10});
        rows.push_back({"capture 256 MiB: peak memory rise, RunAndCapture vs read-and-keep loop",
                        PeakRiseMiB(Capture), PeakRiseMiB(ReadAndKeep), "MiB", 1.10});
    }
    const auto wallPerCpu = [&](const ChainTimes& times) {
        return results.Has("BM_Chain") ? times.wallSeconds / times.childSeconds : std::nan("");
    };
    rows.push_back({"whole chain, 2048 bits: tooling vs shell script (wall s per OpenSSL CPU s)",
                    wallPerCpu(toolingChains), wallPerCpu(scriptChains), "", 1.05});
    // The OpenSSL programs' own CPU per chain: the same commands both ways (the checks and
    // read-backs are made in the process itself). Shown, not held to a target: the key
    // searches' chance swings both sides.
    const auto perChain = [&](const ChainTimes& times) {
        return results.Has("BM_Chain") ? times.childSeconds / rsaChains * 1e3 : std::nan("");
    };
    rows.push_back({"whole chain, 2048 bits: OpenSSL CPU per chain, tooling vs script",
                    perChain(toolingChains), perChain(scriptChains), "ms", 0});
    // P-256 keys take milliseconds: the wall time per chain itself, checks, read-backs and the
    // flushes of the commit included.
    const auto msPerChain = [](const ChainTimes& times, int chains) {
        return chains > 0 ? times.wallSeconds / chains * 1e3 : std::nan("");
    };
    rows.push_back({"whole chain, ECDSA P-256: tooling vs shell script (wall time per chain)",
                    msPerChain(toolingP256Chains, p256Chains),
                    msPerChain(scriptP256Chains, p256Chains), "ms", 1.10});
    rows.push_back({"whole chain, tooling: ECDSA P-256 vs RSA 2048 (wall time per chain)",
                    msPerChain(toolingP256Chains, p256Chains), msPerChain(toolingChains, rsaChains),
                    "ms", 1.00});
    return rows;
}

} // namespace sealbright::bench
