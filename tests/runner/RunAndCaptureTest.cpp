#include "process/RunAndCapture.h"

#include "CaseName.h"
#include "TestSupport.h"
#include "process/RunAndCapture.h"
#include "process/Utf8Decoder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright {
namespace {

using namespace std::chrono_literals;
using test::CaseName;
using test::ScopedWorkingFolder;

constexpr auto kBound = 60s; // only ever reached when something is wrong
constexpr int kBoundMs = 60000;
const std::string kReplacement = "\xEF\xBF\xBD";

Command Child(std::vector<std::string> arguments, std::optional<std::string> input = {}) {
    arguments.insert(arguments.begin(), RUNNER_CHILD);
    return Command{std::move(arguments), std::move(input)};
}

// Each text followed by a NUL byte, as the child writes argument and environment lists.
std::string NulTerminated(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += text;
        joined.push_back('\0');
    }
    return joined;
}

std::string Repeat(const std::string& unit, std::size_t repeats) {
    std::string text;
    text.reserve(unit.size() * repeats);
    for (std::size_t i = 0; i < repeats; ++i) {
        text += unit;
    }
    return text;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex.push_back(digits[static_cast<unsigned char>(byte) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(byte) & 0xF]);
    }
    return hex;
}

// Table rows print as their names.
using test::PrintTo;

// Orphans of the children (grandchildren left behind) become this process's own, so that the
// tests can see whether and how they ended.
class AdoptOrphans : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
};
[[maybe_unused]] const auto* const kAdoptOrphans =
    ::testing::AddGlobalTestEnvironment(new AdoptOrphans);

// A pipe whose write end a child opens by name (through /proc) to say that it is set up and
// which processes it consists of.
class NotifyPipe {
public:
    NotifyPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot make a pipe");
        }
        read_.Reset(fds[0]);
        write_.Reset(fds[1]);
    }
    std::string Path() const {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(write_.Get());
    }
    // The child's pid and then its grandchildren's; empty when the child never said.
    std::vector<pid_t> ReadPids() {
        std::string line;
        char byte = 0;
        while (line.find('\n') == std::string::npos) {
            pollfd entry{read_.Get(), POLLIN, 0};
            if (::poll(&entry, 1, kBoundMs) != 1 || ::read(read_.Get(), &byte, 1) != 1) {
                ADD_FAILURE() << "the child did not report that it is set up";
                return {};
            }
            line.push_back(byte);
        }
        std::istringstream words(line);
        std::vector<pid_t> pids;
        for (pid_t pid = 0; words >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }

private:
    UniqueFd read_;
    UniqueFd write_;
};

// Waits for a call running on another thread; should it hang, its child and the child's process
// group are killed so that the test fails instead of hanging.
RunResult Await(std::future<RunResult>& call, pid_t group) {
    if (call.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "RunAndCapture did not return";
        if (group > 0) {
            ::kill(-group, SIGKILL);
            ::kill(group, SIGKILL);
        }
    }
    return call.get();
}

// A grandchild that the runner should have ended: it is this process's to reap (see
// AdoptOrphans), and it must have been killed.
void ExpectKilled(pid_t pid) {
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ASSERT_TRUE(process.IsOpen()) << "pid " << pid << ": " << std::strerror(errno);
    pollfd entry{process.Get(), POLLIN, 0};
    if (::poll(&entry, 1, kBoundMs) != 1) {
        ADD_FAILURE() << "pid " << pid << " is still running";
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "status " << status;
}

// Neither the child nor anything in its process group is left.
void ExpectGroupGone(pid_t leader) {
    errno = 0;
    EXPECT_EQ(::kill(leader, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    errno = 0;
    EXPECT_EQ(::kill(-leader, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// --- What reaches the child -------------------------------------------------------------------

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> arguments;
};

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, ReachTheChildExactly) {
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin(), "args");
    const RunResult result = RunAndCapture(Child(arguments));
    EXPECT_EQ(result.output, NulTerminated(GetParam().arguments));
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, ArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"BlanksAndQuotes", {"two words", "\"double\"", "it's", " lead", "trail "}},
        ArgumentsCase{
            "ShellCharacters",
            {"a&b", "%PATH%", "$HOME", "a;b", "a|b", "`id`", "$(id)", "*", "?", "> out", "\\"}},
        ArgumentsCase{"EmptyArguments", {"", "between", ""}},
        ArgumentsCase{"NonAscii", {"Müller", "日本語", "😀", "ü€😀"}},
        ArgumentsCase{"KeyPathOfAnOddName", {"-out", "./Certs/my key & co; $x `y` %z% *.key"}}),
    CaseName());

TEST(Runner, EnvironmentIsExactlyTheTwoVariables) {
    ASSERT_EQ(::setenv("SEALBRIGHT_INHERITED", "must not arrive", 1), 0);
    const RunResult result = RunAndCapture(Child({"env"}));
    ::unsetenv("SEALBRIGHT_INHERITED");
    EXPECT_EQ(result.output, NulTerminated({"RANDFILE=./.rnd", "OPENSSL_CONF=./openssl.cfg"}));
    EXPECT_EQ(ChildEnvironment(),
              (std::vector<std::string>{"RANDFILE=./.rnd", "OPENSSL_CONF=./openssl.cfg"}));
}

// Leaves the caller in a state a careless runner would pass on: a terminal on standard input,
// descriptors without close-on-exec, an ignored and a blocked signal. Undone when it goes.
class UntidyCaller {
public:
    UntidyCaller()
        : leakedFile_(::open("/dev/null", O_RDONLY)), savedInput_(::fcntl(0, F_DUPFD_CLOEXEC, 3)) {
        int fds[2];
        if (::pipe(fds) == 0) {
            leakedPipe_[0].Reset(fds[0]);
            leakedPipe_[1].Reset(fds[1]);
        }
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        terminal_.Reset(master);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            const UniqueFd slave(::open(::ptsname(master), O_RDWR | O_NOCTTY));
            ::dup2(slave.Get(), 0);
        }
        ::signal(SIGUSR2, SIG_IGN);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &usr1, &savedMask_);
    }
    ~UntidyCaller() {
        ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
        ::signal(SIGUSR2, SIG_DFL);
        ::dup2(savedInput_.Get(), 0);
    }
    UntidyCaller(const UntidyCaller&) = delete;
    UntidyCaller& operator=(const UntidyCaller&) = delete;

    bool Ready() const {
        return leakedFile_.IsOpen() && leakedPipe_[1].IsOpen() && ::isatty(0) == 1 &&
               (::fcntl(leakedFile_.Get(), F_GETFD) & FD_CLOEXEC) == 0;
    }

private:
    UniqueFd leakedFile_;
    UniqueFd leakedPipe_[2];
    UniqueFd savedInput_;
    UniqueFd terminal_;
    sigset_t savedMask_{};
};

TEST(Runner, ChildStartsCleanInTheCallersFolder) {
    const ScopedWorkingFolder folder;
    CancelToken token; // its pipe must not reach the child either
    RunOptions options;
    options.cancel = &token;
    RunResult result;
    {
        const UntidyCaller caller;
        ASSERT_TRUE(caller.Ready());
        result = RunAndCapture(Child({"report"}), options);
    }
    EXPECT_EQ(result.output, "cwd=" + std::filesystem::current_path().string() +
                                 "\n"
                                 "stdin=/dev/null\n"
                                 "stdin-is-terminal=0\n"
                                 "controlling-terminal=0\n"
                                 "session-leader=1\n"
                                 "fds=0 1 2\n"
                                 "blocked=\n"
                                 "ignored=\n");
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
}

// --- Standard input ---------------------------------------------------------------------------

struct InputCase {
    std::string name;
    std::vector<std::string> arguments;
    std::optional<std::string> input;
    std::string expected;
};

class InputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputTest, ChildReadsExactlyTheGivenBytes) {
    const RunResult result = RunAndCapture(Child(GetParam().arguments, GetParam().input));
    EXPECT_TRUE(result.output == GetParam().expected)
        << result.output.size() << " bytes instead of " << GetParam().expected.size();
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
}

const std::string kMiB = Repeat("input ü€😀 0123456789\n", (1 << 20) / 27 + 1);

INSTANTIATE_TEST_SUITE_P(
    Runner, InputTest,
    ::testing::Values(InputCase{"NoneReadsEndOfData", {"cat"}, std::nullopt, ""},
                      InputCase{"EmptyReadsEndOfData", {"cat"}, "", ""},
                      InputCase{"PasswordLine", {"cat"}, "pass phrase ü\n", "pass phrase ü\n"},
                      InputCase{"LargerThanAPipe", {"cat"}, kMiB, kMiB},
                      // The pipe breaks under the runner's writes: no SIGPIPE may end the caller.
                      InputCase{"LeftUnreadByAChildThatExits", {"exit", "0"}, kMiB + kMiB, ""}),
    CaseName());

TEST(Runner, InputStillArrivesAfterTheChildClosedItsOutput) {
    const ScopedWorkingFolder folder;
    const RunResult result = RunAndCapture(Child({"drain-after-close", "received"}, kMiB));
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
    EXPECT_TRUE(test::ReadFile("received") == kMiB);
}

// --- Output -----------------------------------------------------------------------------------

TEST(Runner, OutputAndErrorArriveInTheOrderWritten) {
    std::string expected;
    for (int i = 1; i <= 200; ++i) {
        expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    }
    const RunResult result = RunAndCapture(Child({"interleave", "200"}));
    EXPECT_EQ(result.output, expected);
}

TEST(Runner, LargeOutputIsCapturedWholeAndHandedOnInPieces) {
    const std::string unit = "Sealbright ü€😀 <0123456789> & so on\n";
    const std::size_t repeats = (48u << 20) / unit.size() + 1;
    const std::string expected = Repeat(unit, repeats);
    std::size_t handedOn = 0;
    std::size_t pieces = 0;
    bool piecesMatch = true;
    RunOptions options;
    options.onOutput = [&](std::string_view piece) {
        piecesMatch = piecesMatch && expected.compare(handedOn, piece.size(), piece) == 0;
        handedOn += piece.size();
        ++pieces;
    };
    const RunResult result =
        RunAndCapture(Child({"pattern", std::to_string(repeats), unit}), options);
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
    ASSERT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(result.output == expected);
    EXPECT_TRUE(piecesMatch);
    EXPECT_EQ(handedOn, result.output.size());
    EXPECT_GT(pieces, 1u);
}

// --- UTF-8 ------------------------------------------------------------------------------------

struct Utf8Case {
    std::string name;
    std::vector<std::string> pieces; // as they arrive, one read each
    std::string expected;
};

std::string Times(int count, const std::string& text) {
    return Repeat(text, count);
}

const std::vector<Utf8Case> kUtf8Cases = {
    {"TwoByteCharacterSplit", {"a\xC3", "\xA9z"}, "a\xC3\xA9z"},
    {"ThreeByteCharacterSplitAfterItsLead", {"\xE2", "\x82\xAC"}, "\xE2\x82\xAC"},
    {"FourByteCharacterOverThreeReads", {"\xF0\x9F", "\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},
    {"HighestCodePointSplit", {"\xF4", "\x8F\xBF\xBF"}, "\xF4\x8F\xBF\xBF"},
    {"NulBytesKeepWhatFollows",
     {std::string("a\0b", 3), std::string("\0", 1), "c"},
     std::string("a\0b\0c", 5)},
    {"InvalidBytes", {"\xFF\xFEx\x80\xBF"}, Times(2, kReplacement) + "x" + Times(2, kReplacement)},
    {"CharacterCutShortByTheNextRead", {"\xE2\x82", "x"}, kReplacement + "x"},
    {"CharacterCutShortWithinARead", {"\xF0\x9F\x98x"}, kReplacement + "x"},
    {"TruncatedAtTheEnd", {"ok\xF0\x9F\x98"}, "ok" + kReplacement},
    {"LeadByteAloneAtTheEnd", {"ok", "\xC3"}, "ok" + kReplacement},
    {"OverlongForms", {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x8F\xBF\xBF"}, Times(9, kReplacement)},
    {"Surrogates", {"\xED\xA0\x80", "\xED\xBF\xBF"}, Times(6, kReplacement)},
    {"SurrogateSplitAfterItsLead", {"\xED", "\xA0\x80"}, Times(3, kReplacement)},
    {"AboveTheLastCodePoint", {"\xF4\x90\x80\x80", "\xF5\x80"}, Times(6, kReplacement)},
};

class Utf8DecoderTest : public ::testing::TestWithParam<Utf8Case> {};

// However the bytes are cut into pieces, the text is the same.
TEST_P(Utf8DecoderTest, DecodesTheStreamWhateverItsPieces) {
    std::string whole;
    for (const std::string& piece : GetParam().pieces) {
        whole += piece;
    }
    const std::vector<std::vector<std::string>> cuts = {GetParam().pieces, {whole}, [&] {
                                                            std::vector<std::string> bytes;
                                                            for (const char byte : whole) {
                                                                bytes.emplace_back(1, byte);
                                                            }
                                                            return bytes;
                                                        }()};
    for (const auto& cut : cuts) {
        Utf8Decoder decoder;
        std::string text;
        for (const std::string& piece : cut) {
            decoder.Decode(piece, text);
        }
        decoder.Finish(text);
        EXPECT_EQ(Hex(text), Hex(GetParam().expected)) << "in " << cut.size() << " pieces";
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, Utf8DecoderTest, ::testing::ValuesIn(kUtf8Cases), CaseName());

class Utf8OutputTest : public ::testing::TestWithParam<Utf8Case> {};

// The child writes each piece only once the runner has read the one before.
TEST_P(Utf8OutputTest, ArrivesAsOneStreamOverSeparateReads) {
    std::vector<std::string> arguments = {"pieces"};
    for (const std::string& piece : GetParam().pieces) {
        arguments.push_back(Hex(piece));
    }
    std::string handedOn;
    RunOptions options;
    options.onOutput = [&](std::string_view piece) { handedOn += piece; };
    const RunResult result = RunAndCapture(Child(arguments), options);
    EXPECT_EQ(Hex(result.output), Hex(GetParam().expected));
    EXPECT_EQ(Hex(handedOn), Hex(result.output));
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
}

INSTANTIATE_TEST_SUITE_P(Runner, Utf8OutputTest, ::testing::ValuesIn(kUtf8Cases), CaseName());

// --- How the command ended --------------------------------------------------------------------

struct EndingCase {
    std::string name;
    std::vector<std::string> arguments; // "child" stands for the helper program
    RunEnding ending;
    int status;
    std::string description;
    int error = 0; // the errno a failed start keeps
};

class EndingTest : public ::testing::TestWithParam<EndingCase> {
protected:
    void SetUp() override {
        test::WriteFile("plain-file", "#!/bin/sh\n");
        test::WriteExecutable("no-format", "echo not a program\n");
    }
    const ScopedWorkingFolder folder_;
};

TEST_P(EndingTest, IsReportedWithTheEmptyText) {
    std::vector<std::string> arguments = GetParam().arguments;
    if (!arguments.empty() && arguments[0] == "child") {
        arguments[0] = RUNNER_CHILD;
    }
    const RunResult result = RunAndCapture(Command{arguments, std::nullopt});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.ending, GetParam().ending);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(DescribeEnding(result), GetParam().description);
    EXPECT_EQ(result.error, GetParam().error) << std::strerror(result.error);
    EXPECT_EQ(result.Succeeded(), GetParam().description == "exit status 0");
}

INSTANTIATE_TEST_SUITE_P(
    Runner, EndingTest,
    ::testing::Values(
        EndingCase{"PrintsNothingAndSucceeds",
                   {"child", "exit", "0"},
                   RunEnding::Exited,
                   0,
                   "exit status 0"},
        EndingCase{"ExitStatus", {"child", "exit", "3"}, RunEnding::Exited, 3, "exit status 3"},
        EndingCase{"KilledBySignal",
                   {"child", "signal", "9"},
                   RunEnding::Signalled,
                   9,
                   "killed by signal 9 (Killed)"},
        EndingCase{"TerminatedBySignal",
                   {"child", "signal", "15"},
                   RunEnding::Signalled,
                   15,
                   "killed by signal 15 (Terminated)"},
        // glibc numbers the real-time signals from 34 on.
        EndingCase{"KilledByARealTimeSignal",
                   {"child", "signal", "40"},
                   RunEnding::Signalled,
                   40,
                   "killed by signal 40 (Real-time signal 6)"},
        EndingCase{"MissingProgram",
                   {"./openssl", "version"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start ./openssl: No such file or directory",
                   ENOENT},
        EndingCase{"MissingAbsolutePath",
                   {"/nonexistent/openssl"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start /nonexistent/openssl: No such file or directory",
                   ENOENT},
        EndingCase{"BareNameIsNotLookedUp",
                   {"sh", "-c", "true"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start sh: No such file or directory",
                   ENOENT},
        EndingCase{"NotExecutable",
                   {"./plain-file"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start ./plain-file: Permission denied",
                   EACCES},
        EndingCase{"Folder",
                   {"./Certs"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start ./Certs: Permission denied",
                   EACCES},
        EndingCase{"NotAProgramAndNoShellTried",
                   {"./no-format"},
                   RunEnding::NotStarted,
                   0,
                   "cannot start ./no-format: Exec format error",
                   ENOEXEC},
        EndingCase{
            "NoProgram", {}, RunEnding::NotStarted, 0, "cannot start a command without a program"}),
    CaseName());

// A child that closes its output early is still waited for: it can only end, with status 7,
// once this thread has seen that the call is still running and sent it SIGUSR1.
TEST(Runner, WaitsForAChildThatClosedItsOutput) {
    NotifyPipe notify;
    auto call = std::async(std::launch::async, [&] {
        return RunAndCapture(Child({"hang", notify.Path(), "close-output", "wait-usr1"}));
    });
    const std::vector<pid_t> pids = notify.ReadPids(); // its output is closed by now
    ASSERT_FALSE(pids.empty());
    EXPECT_EQ(call.wait_for(0s), std::future_status::timeout) << "returned before the child ended";
    ASSERT_EQ(::kill(pids[0], SIGUSR1), 0);
    const RunResult result = Await(call, pids[0]);
    EXPECT_EQ(result.ending, RunEnding::Exited);
    EXPECT_EQ(result.status, 7);
    ExpectGroupGone(pids[0]);
}

TEST(Runner, NothingTheChildStartedOutlivesTheCall) {
    NotifyPipe notify;
    const RunResult result = RunAndCapture(Child({"hang", notify.Path(), "background", "exit"}));
    EXPECT_TRUE(result.Succeeded()) << DescribeEnding(result);
    const std::vector<pid_t> pids = notify.ReadPids();
    ASSERT_EQ(pids.size(), 2u);
    ExpectKilled(pids[1]);
    ExpectGroupGone(pids[0]);
}

// However the caller dies, its child dies with it. The caller here is a process of the test's
// own, which SIGKILL leaves no chance to clean up; the child, in a session of its own, would
// otherwise live on as this process's orphan.
TEST(Runner, NoChildOutlivesItsCaller) {
    NotifyPipe notify;
    const std::string notifyPath = notify.Path();
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0) << std::strerror(errno);
    if (caller == 0) {
        RunAndCapture(Child({"hang", notifyPath}));
        ::_exit(0);
    }
    const std::vector<pid_t> pids = notify.ReadPids();
    ::kill(caller, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_FALSE(pids.empty());
    ExpectKilled(pids[0]);
}

// Lowers this process's limit on open descriptors for the life of the object.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// A watch that fails for good must not leave the call waiting for a child that nobody reads or
// cancels: the child is ended and the failure reported. poll fails here with EINVAL because it is
// asked to watch more descriptors (the output and the token) than the limit allows.
TEST(Runner, AFailedWatchEndsTheChild) {
    NotifyPipe notify;
    CancelToken token;
    RunOptions options;
    options.cancel = &token;
    const Command command = Child({"hang", notify.Path(), "tick"});
    auto call = std::async(std::launch::async, [&] { return RunAndCapture(command, options); });
    const std::vector<pid_t> pids = notify.ReadPids();
    RunResult result;
    {
        const DescriptorLimit limit(1); // the child's next tick wakes the runner into the failure
        result = Await(call, pids.empty() ? 0 : pids[0]);
    }
    EXPECT_EQ(result.ending, RunEnding::RunnerFailed);
    EXPECT_EQ(result.error, EINVAL);
    EXPECT_EQ(DescribeEnding(result),
              std::string("cannot watch ") + RUNNER_CHILD + ": Invalid argument");
    EXPECT_FALSE(result.Succeeded());
    ASSERT_FALSE(pids.empty());
    ExpectGroupGone(pids[0]);
}

// A child reaped behind the runner's back (with SIGCHLD ignored the kernel reaps it at once) ended
// in a way nobody can learn: a failure, never "exit status 0".
TEST(Runner, AnEndThatCannotBeLearntIsAFailure) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const RunResult result = RunAndCapture(Child({"exit", "3"}));
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(result.ending, RunEnding::RunnerFailed);
    EXPECT_EQ(result.error, ECHILD);
    EXPECT_EQ(DescribeEnding(result),
              std::string("cannot learn how ") + RUNNER_CHILD + " ended: No child processes");
    EXPECT_FALSE(result.Succeeded());
}

// --- Cancel -----------------------------------------------------------------------------------

struct CancelCase {
    std::string name;
    std::vector<std::string> flags; // of the child's "hang" mode
};

class CancelTest : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelTest, EndsTheChildAndAllItStarted) {
    NotifyPipe notify;
    CancelToken token;
    RunOptions options;
    options.cancel = &token;
    std::vector<std::string> arguments = {"hang", notify.Path()};
    arguments.insert(arguments.end(), GetParam().flags.begin(), GetParam().flags.end());
    auto call =
        std::async(std::launch::async, [&] { return RunAndCapture(Child(arguments), options); });
    const std::vector<pid_t> pids = notify.ReadPids();
    token.Cancel();
    const RunResult result = Await(call, pids.empty() ? 0 : pids[0]);
    EXPECT_EQ(result.ending, RunEnding::Cancelled);
    EXPECT_EQ(DescribeEnding(result), "cancelled");
    ASSERT_FALSE(pids.empty());
    for (std::size_t i = 1; i < pids.size(); ++i) {
        ExpectKilled(pids[i]);
    }
    ExpectGroupGone(pids[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, CancelTest,
    ::testing::Values(CancelCase{"NeverEnds", {}}, CancelCase{"IgnoresSigterm", {"ignore-term"}},
                      CancelCase{"GrandchildNeverEnds", {"grandchild"}},
                      CancelCase{"ExitedButGrandchildHoldsTheOutput", {"grandchild", "exit"}},
                      CancelCase{"ClosedItsOutput", {"close-output"}},
                      CancelCase{"ClosedItsOutputAndIgnoresSigterm",
                                 {"close-output", "ignore-term"}}),
    CaseName());

TEST(Runner, TokenCancelledBeforehandStartsNothing) {
    const ScopedWorkingFolder folder;
    CancelToken token;
    token.Cancel();
    RunOptions options;
    options.cancel = &token;
    const RunResult result = RunAndCapture(Child({"touch", "started"}), options);
    EXPECT_EQ(result.ending, RunEnding::Cancelled);
    EXPECT_FALSE(std::filesystem::exists("started"));
    // Not even tried: a program that cannot start would be reported as such.
    EXPECT_EQ(DescribeEnding(RunAndCapture(Command{{"./missing"}, std::nullopt}, options)),
              "cancelled");

    token.Reset(); // and the token serves the next command
    EXPECT_TRUE(RunAndCapture(Child({"touch", "started"}), options).Succeeded());
    EXPECT_TRUE(std::filesystem::exists("started"));
}

} // namespace
} // namespace sealbright

// --- Deadline ---------------------------------------------------------------------------------

namespace sealbright {
namespace {

// The child's start takes milliseconds; the limit leaves it ample time to say who it is first.
constexpr auto kDeadline = 1500ms;

class DeadlineTest : public ::testing::TestWithParam<CancelCase> {};

// The runner keeps the deadline itself: the child that never ends is ended with its process
// group, whatever it does to stay, and the result says the time limit ended it.
TEST_P(DeadlineTest, EndsTheChildAndAllItStarted) {
    NotifyPipe notify;
    RunOptions options;
    options.deadline = DeadlineIn(kDeadline);
    std::vector<std::string> arguments = {"hang", notify.Path()};
    arguments.insert(arguments.end(), GetParam().flags.begin(), GetParam().flags.end());
    auto call =
        std::async(std::launch::async, [&] { return RunAndCapture(Child(arguments), options); });
    const std::vector<pid_t> pids = notify.ReadPids();
    const RunResult result = Await(call, pids.empty() ? 0 : pids[0]);
    EXPECT_EQ(result.ending, RunEnding::TimedOut);
    EXPECT_EQ(DescribeEnding(result), "no end within its time limit");
    EXPECT_FALSE(result.Succeeded());
    ASSERT_FALSE(pids.empty());
    for (std::size_t i = 1; i < pids.size(); ++i) {
        ExpectKilled(pids[i]);
    }
    ExpectGroupGone(pids[0]);
}

INSTANTIATE_TEST_SUITE_P(Runner, DeadlineTest,
                         ::testing::Values(CancelCase{"NeverEnds", {}},
                                           CancelCase{"IgnoresSigterm", {"ignore-term"}},
                                           CancelCase{"GrandchildNeverEnds", {"grandchild"}},
                                           CancelCase{"ClosedItsOutputAndIgnoresSigterm",
                                                      {"close-output", "ignore-term"}}),
                         CaseName());

struct EndingBeforeDeadlineCase {
    std::string name;
    std::vector<std::string> arguments; // of the child
    std::optional<std::string> input;
    RunEnding ending;
    int status;
    std::string output;
};

class EndingBeforeDeadlineTest : public ::testing::TestWithParam<EndingBeforeDeadlineCase> {};

// A child that ends in time is reported as it ended, its output and input whole, however it ends.
TEST_P(EndingBeforeDeadlineTest, IsReportedAsItEnded) {
    const EndingBeforeDeadlineCase& c = GetParam();
    RunOptions options;
    options.deadline = DeadlineIn(kBound);
    const RunResult result = RunAndCapture(Child(c.arguments, c.input), options);
    EXPECT_EQ(result.ending, c.ending) << DescribeEnding(result);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Runner, EndingBeforeDeadlineTest,
    ::testing::Values(
        EndingBeforeDeadlineCase{"ExitStatus", {"exit", "3"}, {}, RunEnding::Exited, 3, ""},
        EndingBeforeDeadlineCase{"Signal", {"signal", "9"}, {}, RunEnding::Signalled, 9, ""},
        EndingBeforeDeadlineCase{"Input", {"cat"}, "line\n", RunEnding::Exited, 0, "line\n"}),
    CaseName());

TEST(Runner, DeadlinePassedBeforehandStartsNothing) {
    const ScopedWorkingFolder folder;
    RunOptions options;
    options.deadline = DeadlineIn(-1ms);
    const RunResult result = RunAndCapture(Child({"touch", "started"}), options);
    EXPECT_EQ(result.ending, RunEnding::TimedOut);
    EXPECT_FALSE(std::filesystem::exists("started"));
}

// A cancel before the deadline is a cancel: the caller learns which of the two ended the child.
TEST(Runner, CancelBeforeTheDeadlineIsACancel) {
    NotifyPipe notify;
    CancelToken token;
    RunOptions options;
    options.cancel = &token;
    options.deadline = DeadlineIn(kBound);
    auto call = std::async(std::launch::async, [&] {
        return RunAndCapture(Child({"hang", notify.Path()}), options);
    });
    const std::vector<pid_t> pids = notify.ReadPids();
    token.Cancel();
    const RunResult result = Await(call, pids.empty() ? 0 : pids[0]);
    EXPECT_EQ(result.ending, RunEnding::Cancelled);
    ASSERT_FALSE(pids.empty());
    ExpectGroupGone(pids[0]);
}

} // namespace
} // namespace sealbright
