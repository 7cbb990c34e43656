// What a run leaves and what its exit status says: only an operation that writes a file into Certs
// makes the folder, and once an operation's change is in place it exits with 0, whatever becomes
// of its log.

#include "CaseName.h"
#include "ProgramRun.h"
#include "TestHierarchy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

} // namespace
} // namespace sealbright::test
