// Messages of the command line that say how to go on: the option or the answer that was missing,
// the certificates that are there, the files that were written, the display the window lacks,
// and a reader that stopped reading.

#include "CaseName.h"
#include "ProgramRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

using sealbright::test::PrintTo;
using Arguments = std::vector<std::string>;

// Makes the chain whose leaf is named after user, in the current working folder; the cases call it
// from setUp, after the fixture's folder_ exists. A failing ASSERT here returns only from this
// helper, so the case still runs and its own checks report as well.
void MakeChainFor(const std::string& user) {
    ASSERT_EQ(RunSealbright({"chain", "--common-name", "www.lab.test", "--key-type", "p256",
                             "--user-name", user, "--yes"})
                  .exitStatus,
              0);
}

// One case: setUp may be left empty (nullptr), and settings default to ProgramSettings{}, which
// the last two cases replace through designated initializers for environment or outputClosed.
struct GoOnCase {
    const char* name;
    std::function<void()> setUp;
    Arguments arguments;
    ProgramSettings settings{};
    int exitStatus;
    std::string lastLine; // of standard output; empty for none
    // Compared whole, so a case that expects silence on standard error writes "" here and any
    // stray word fails it.
    std::string err;      // all of standard error
};

// gtest builds a new fixture for each case, so folder_ is constructed before that case's setUp
// runs and destroyed after its checks.
class HowToGoOn : public testing::TestWithParam<GoOnCase> {
protected:
    ScopedWorkingFolder folder_;
};

TEST_P(HowToGoOn, SaysIt) {
    const GoOnCase& c = GetParam();
    // setUp comes first so the files it makes are there when the command runs.
    if (c.setUp) {
        c.setUp();
    }
    const ProgramResult result = RunSealbright(c.arguments, c.settings);
    // Both streams are printed when the status is wrong, since the messages in them say why.
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    EXPECT_EQ(result.err, c.err);
    if (c.lastLine.empty()) {
        EXPECT_EQ(result.out, "");
    } else {
        EXPECT_TRUE(result.out.ends_with("\n" + c.lastLine + "\n")) << result.out;
    }
}

// Shared by the two display cases: with no arguments, and with --desktop while DISPLAY and
// WAYLAND_DISPLAY are set but empty, the same message must come out.
const std::string kNoDisplay =
    "sealbright: the window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set. "
    "The commands work without one: sealbright --help lists them.\n";

// CaseName() gives each instance its test name. The verify and handshake cases make a chain for
// www, so Certs/User.crt is absent and www is the certificate the hint offers; the PIN cases
// expect nothing on standard output, so their lastLine is empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, HowToGoOn,
    testing::Values(
        GoOnCase{
            "UserEndsWithTheFilesItWrote",
            [] { MakeChainFor("User"); },
            {"user", "--common-name", "www.lab.test", "--user-name", "www", "--key-type", "p256"},
            {},
            0,
            "Wrote Certs/www.crt and Certs/www.key",
            ""},
        GoOnCase{"VerifyWithoutAUserCertificate",
                 [] { MakeChainFor("www"); },
                 {"verify"},
                 {},
                 1,
                 "Cannot verify the chain: Certs/User.crt was not found",
                 "Name the certificate to verify with --name NAME; the certificates here: www "
                 "(sealbright list shows them all).\n"},
        GoOnCase{"HandshakeWithoutAUserCertificate",
                 [] { MakeChainFor("www"); },
                 {"handshake"},
                 {},
                 1,
                 "Cannot test the handshake: Certs/User.crt was not found",
                 "Name the certificate to serve with --name NAME; the certificates here: www "
                 "(sealbright list shows them all).\n"},
        GoOnCase{"VerifyInAFolderWithoutCertificates",
                 nullptr,
                 {"verify", "--name", "www"},
                 {},
                 1,
                 "Cannot verify the chain: Certs/www.crt was not found",
                 "Certs holds no certificate to verify: make one first (sealbright chain "
                 "--common-name HOST).\n"},
        GoOnCase{
            "APinFileThatIsMissing",
            nullptr,
            {"root", "--common-name", "Lab Root", "--token", "rootca", "--pin-file", "missing-pin"},
            {},
            1,
            "",
            "sealbright: cannot open the PIN file missing-pin: No such file or directory\n"},
        GoOnCase{"APinFileOthersCanRead",
                 [] { WriteFile("pin", "1234\n"); },
                 {"root", "--common-name", "Lab Root", "--token", "rootca", "--pin-file", "pin"},
                 {},
                 1,
                 "",
                 "sealbright: the PIN file pin can be read by other users: make it private with "
                 "chmod 600 pin\n"},
        // The tests' environment has no display; the window program is not started.
        GoOnCase{"TheWindowWithoutADisplay", nullptr, {}, {}, 1, "", kNoDisplay},
        GoOnCase{"TheWindowWithAnEmptyDisplay",
                 nullptr,
                 {"--desktop"},
                 {.environment = {"DISPLAY=", "WAYLAND_DISPLAY="}},
                 1,
                 "",
                 kNoDisplay},
        // The reader has gone: what the command printed is lost, and nothing is said of it.
        GoOnCase{"AClosedPipe", nullptr, {"version"}, {.outputClosed = true}, 0, "", ""}),
    CaseName());

} // namespace
} // namespace sealbright::test
