// What a run leaves and what its exit status says: only an operation that writes a file into Certs
// makes the folder, and once an operation's change is in place it exits with 0, whatever becomes
// of its log or a signal that comes after.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "ProgramRun.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "WaitUntil.h"
#include "base/ShellQuote.h"
#include "base/UniqueFd.h"
#include "x509/CertificateReader.h"
#include "x509/CrlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef SEALBRIGHT_OPENSSL_PROGRAM
#error "SEALBRIGHT_OPENSSL_PROGRAM must name the OpenSSL program found at build time"
#endif

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

struct ReadingCase {
    std::string name;
    std::vector<std::string> arguments;
};

class InAFolderWithoutCerts : public testing::TestWithParam<ReadingCase> {};

TEST_P(InAFolderWithoutCerts, ACommandThatWritesNothingThereMakesNoCerts) {
    ScopedWorkingFolder folder(false);
    const ProgramResult result = RunSealbright(GetParam().arguments);
    EXPECT_FALSE(fs::exists("Certs")) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InAFolderWithoutCerts,
    testing::Values(ReadingCase{"List", {"list"}}, ReadingCase{"ListJson", {"list", "--json"}},
                    ReadingCase{"Verify", {"verify"}}, ReadingCase{"Handshake", {"handshake"}},
                    ReadingCase{"Crl", {"crl"}}, ReadingCase{"Commands", {"commands"}},
                    // Refused while it is planned: the user certificate would end after the
                    // sub CA.
                    ReadingCase{"RefusedChain",
                                {"chain", "--common-name", "a.lab.test", "--key-type", "p256",
                                 "--days", "5000", "--yes"}},
                    // Refused: there is no sub CA to sign it.
                    ReadingCase{
                        "RefusedUser",
                        {"user", "--common-name", "a.lab.test", "--key-type", "p256", "--yes"}}),
    CaseName());

TEST(InAFolderWithoutCerts, TheFirstOperationThatWritesThereMakesIt) {
    ScopedWorkingFolder folder(false);
    const ProgramResult result = RunSealbright({"key", "--key-type", "p256"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::is_regular_file("Certs/key.key"));
}

struct CommittedCase {
    std::string name;
    std::vector<std::string> arguments;
    std::string made; // a file the operation changes or makes
};

class CommittedOperation : public testing::TestWithParam<CommittedCase> {};

// A script that sees a failure would do it again: a renewal twice, a revocation refused.
TEST_P(CommittedOperation, ExitsWithZeroThoughItsLogCannotBeWritten) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string before = fs::exists(GetParam().made) ? ReadFile(GetParam().made) : "";
    ProgramSettings settings;
    settings.standardOutputFile = "/dev/full";
    const ProgramResult result = RunSealbright(GetParam().arguments, settings);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("warning: the operation succeeded, but its log could not be "
                              "written to standard output: No space left on device"),
              std::string::npos)
        << result.err;
    ASSERT_TRUE(fs::exists(GetParam().made));
    EXPECT_NE(ReadFile(GetParam().made), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, CommittedOperation,
                         testing::Values(CommittedCase{"Renew",
                                                       {"renew", "--name", "User", "--days", "90",
                                                        "--yes"},
                                                       "Certs/User.crt"},
                                         CommittedCase{"Revoke",
                                                       {"revoke", "--name", "User", "--reason",
                                                        "keyCompromise", "--yes"},
                                                       "Certs/sub_CA.index.txt"},
                                         CommittedCase{"Crl", {"crl"}, "Certs/sub_CA.crl"}),
                         CaseName());

// ---- a signal between the commit and the exit ----------------------------------------------

struct SignalAfterCommitCase {
    std::string name;
    std::vector<std::string> arguments; // one `openssl ca` command, then the commit
    int signal;
    std::string output; // how the log on standard output starts
};

class SignalAfterCommit : public testing::TestWithParam<SignalAfterCommitCase> {};

// The bytes that can be read from `fd` (non-blocking) now.
std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    }
    return text;
}

// Fills the pipe behind `fd` (non-blocking) with NUL bytes until it takes no more, so that the
// next write of the program's blocks.
void FillPipe(int fd) {
    const std::string block(4096, '\0');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) > 0) {
        }
    }
}

// The operation's log lines come after its commit, written to a pipe that the test has filled: it
// holds the operation between its commit and its exit, the signal arrives there, and the
// operation still ends as done, its change in place, as a script must see it.
TEST_P(SignalAfterCommit, ExitsWithZeroItsChangeInPlace) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string serial = ReadCertificate("Certs/User.crt").serialHex;
    const bool publishes = GetParam().arguments.front() == "crl";
    if (publishes) {
        ASSERT_EQ(RunSealbright({"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"})
                      .exitStatus,
                  0);
    }
    const std::string recordBefore = ReadFile("Certs/sub_CA.index.txt");

    // Standard output a FIFO that the test holds open for reading and writing.
    ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
    const UniqueFd pipe(::open("out.fifo", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(pipe.IsOpen());
    // The `openssl ca` command, the real one, waits for ./go: by then the heading is written.
    const FakeOpenSSL openssl({{"ca", FakeAnswer("", 0, false,
                                                 "while [ ! -e ./go ]; do /bin/sleep 0.01; done\n"
                                                 "exec " +
                                                     ShellQuote(SEALBRIGHT_OPENSSL_PROGRAM) +
                                                     " \"$@\" < \"$records/$n/input\"")}});
    ProgramSettings settings;
    settings.standardOutputFile = "out.fifo";
    RunningProgram program(SealbrightProgram(), GetParam().arguments, settings);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(WaitUntil([&] { return openssl.Calls().size() == 1; }, deadline));
    std::string output = ReadAvailable(pipe.Get());
    FillPipe(pipe.Get());
    WriteFile("go", "");

    // Committed: the change in place and the journal gone, which is the commit point.
    const auto committed = [&] {
        return !fs::exists(".sealbright-journal") &&
               (publishes ? fs::exists("Certs/sub_CA.crl")
                          : ReadFile("Certs/sub_CA.index.txt") != recordBefore);
    };
    ASSERT_TRUE(WaitUntil(committed, deadline));
    program.Signal(GetParam().signal);
    // Room in the pipe again: the rest of the log, then the exit.
    output += ReadAvailable(pipe.Get());
    const ProgramResult result = program.Finish();
    output += ReadAvailable(pipe.Get());
    output.erase(std::remove(output.begin(), output.end(), '\0'), output.end());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // A CRL's line ends with the day of its next update.
    EXPECT_EQ(output.substr(0, GetParam().output.size()), GetParam().output);
    EXPECT_TRUE(output.ends_with("\n")) << output;
    // The record as the OpenSSL program reads it, the CRL listing the revocation, and nothing
    // of the operation's own left behind.
    EXPECT_NE(StatusInRecord("sub_CA", serial).find("=Revoked (R)"), std::string::npos);
    EXPECT_FALSE(fs::exists(".sealbright-journal"));
    for (const std::string& entry : CertificateFolderEntries()) {
        EXPECT_FALSE(entry.starts_with(".sealbright-")) << entry;
    }
    if (publishes) {
        const CrlFacts crl = ReadCrl("Certs/sub_CA.crl");
        ASSERT_EQ(crl.revoked.size(), 1U);
        EXPECT_NE(crl.Find(serial), nullptr);
    }
    // The next operation finds the folder as this one left it.
    EXPECT_EQ(RunSealbright({"list"}).exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalAfterCommit,
    testing::Values(
        SignalAfterCommitCase{
            "RevokeTerminated",
            {"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"},
            SIGTERM,
            "Revoke certificate ...\n"
            "Certs/User.crt revoked (keyCompromise)\n"
            "Clients learn of it from the next CRL of Certs/sub_CA.crt: publish it now.\n"},
        SignalAfterCommitCase{
            "RevokeInterrupted",
            {"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"},
            SIGINT,
            "Revoke certificate ...\n"
            "Certs/User.crt revoked (keyCompromise)\n"
            "Clients learn of it from the next CRL of Certs/sub_CA.crt: publish it now.\n"},
        SignalAfterCommitCase{
            "CrlTerminated",
            {"crl", "--name", "sub_CA"},
            SIGTERM,
            "Publish CRL ...\n"
            "Certs/sub_CA.crl published: 1 revoked certificate, next update by "}),
    CaseName());

} // namespace
} // namespace sealbright::test
