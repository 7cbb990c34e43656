// "sealbright export": where the export password comes from, and that the files it names are the
// ones written.

#include "CaseName.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using sealbright::test::PrintTo;

// A hierarchy with keys encrypted by "kp", in the folder "work" of the test's folder.
class ExportCommand : public testing::Test {
protected:
    // Makes the hierarchy in "work" with the key password "kp" read from standard input. It then
    // writes the two password files into the test's own folder, not into "work", so the cases can
    // show that --password-file and --p12-password-file are read relative to the caller's folder.
    void SetUp() override {
        fs::create_directory("work");
        ProgramSettings settings;
        settings.standardInput = "kp\n";
        const ProgramResult made =
            RunSealbright({"chain", "--folder", "work", "--common-name", "localhost", "--key-type",
                           "p256", "--password-stdin", "--yes"},
                          settings);
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
        WritePrivateFile("key-password", "kp\n");
        WritePrivateFile("export-password", "exp\n");
    }

    // Whether work/Certs/export/User.p12 opens with `password`.
    static bool P12OpensWith(const std::string& password) {
        // Gives the password plus a line feed to `openssl pkcs12 -passin stdin`. Success means the
        // file decrypts with that password. The test checks "exp" against "kp" to tell the export
        // password from the key password.
        return RunRealOpenSSL(
                   {"pkcs12", "-in", "work/Certs/export/User.p12", "-noout", "-passin", "stdin"},
                   password + "\n")
            .Succeeded();
    }

    // Constructed before SetUp runs, so "work" and the password files are made inside this folder.
    ScopedWorkingFolder folder_{false};
};

struct PasswordCase {
    const char* name;
    std::vector<std::string> arguments; // after "export --folder work --p12"
    std::string input;                  // standard input, typed on a terminal when `terminal`
    bool terminal;
    int exitStatus;
    // An empty message always passes the check below, since find("") returns 0.
    const char* message; // a line of standard error; empty for none
};

// Combines the fixture's hierarchy with one parameter per case.
class ExportPassword : public ExportCommand, public testing::WithParamInterface<PasswordCase> {};

TEST_P(ExportPassword, ComesFromItsSource) {
    const PasswordCase& c = GetParam();
    // Terminal cases need a pseudo-terminal, so they are skipped where none can be opened.
    if (c.terminal && !TerminalsAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    // The fixed prefix comes first, then the case's own arguments, in that order.
    std::vector<std::string> arguments = {"export", "--folder", "work", "--p12"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramSettings settings;
    settings.standardInput = c.input;
    settings.terminal = c.terminal;
    const ProgramResult result = RunSealbright(arguments, settings);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.terminal) {
        // A terminal that echoed the typed line would show it ending in a carriage return. Its
        // absence shows the password was read without echo.
        EXPECT_EQ(result.err.find("exp\r"), std::string::npos) << "echoed: " << result.err;
    }
    // On success, the file named on standard output must open with "exp" and not with "kp". On
    // failure, no .p12 may have been written.
    if (c.exitStatus == 0) {
        EXPECT_NE(result.out.find("Wrote Certs/export/User.p12"), std::string::npos) << result.out;
        EXPECT_TRUE(P12OpensWith("exp"));
        EXPECT_FALSE(P12OpensWith("kp"));
    } else {
        EXPECT_FALSE(fs::exists("work/Certs/export/User.p12"));
    }
}

// Standard input is read in order: key password, then export password. In EmptyStandardInput only
// "kp\n" is given, so the export password finds nothing left to read.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportPassword,
    testing::Values(PasswordCase{"KeyPasswordThenExportPasswordOnStandardInput",
                                 {"--password-stdin"},
                                 "kp\nexp\n",
                                 false,
                                 0,
                                 ""},
                    // Both read from the caller's folder, not the working folder "work".
                    PasswordCase{"FilesRelativeToTheCallersFolder",
                                 {"--p12-legacy", "--password-file", "key-password",
                                  "--p12-password-file", "export-password"},
                                 "",
                                 false,
                                 0,
                                 ""},
                    PasswordCase{"AskedTwiceOnTheTerminal",
                                 {"--password-file", "key-password"},
                                 "exp\nexp\n",
                                 true,
                                 0,
                                 "Repeat the export password: "},
                    PasswordCase{"TwoDifferentAnswersOnTheTerminal",
                                 {"--password-file", "key-password"},
                                 "exp\nother\n",
                                 true,
                                 1,
                                 "The export passwords do not match."},
                    PasswordCase{"EmptyStandardInput",
                                 {"--password-stdin"},
                                 "kp\n",
                                 false,
                                 1,
                                 "no password in standard input"}),
    CaseName());

// Exporting a key without a password is refused (exit 1, no file) unless --yes is given. With
// --yes, the key file is written with mode 0600.
TEST_F(ExportCommand, KeyWithoutPasswordNeedsAYes) {
    const ProgramResult refused =
        RunSealbright({"export", "--folder", "work", "--key", "--password-file", "key-password"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("without a password"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists("work/Certs/export/User.key.pem"));

    const ProgramResult done = RunSealbright(
        {"export", "--folder", "work", "--key", "--password-file", "key-password", "--yes"});
    EXPECT_EQ(done.exitStatus, 0) << done.out << done.err;
    EXPECT_EQ(FileMode("work/Certs/export/User.key.pem"), 0600u);
}

// What the reading commands print ends as a terminal's output does, with a line feed.
TEST_F(ExportCommand, OutputEndsWithALineFeed) {
    // For each reading command, the output must end with exactly one line feed: it ends with "\n"
    // but not with "\n\n".
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"verify", "--folder", "work"},
             {"handshake", "--folder", "work", "--password-file", "key-password"},
             {"trust", "--folder", "work", "--list"},
             {"export", "--folder", "work", "--der", "--yes"}}) {
        const ProgramResult result = RunSealbright(command);
        EXPECT_EQ(result.exitStatus, 0) << command[0] << ": " << result.out << result.err;
        EXPECT_TRUE(result.out.ends_with("\n")) << command[0] << ": " << result.out;
        EXPECT_FALSE(result.out.ends_with("\n\n")) << command[0] << ": " << result.out;
    }
}

// The root into this user's NSS database (HOME is the test's folder) and out again.
TEST_F(ExportCommand, TrustListUntrustInTheUsersNssDatabase) {
    // certutil is needed to create and query the NSS database, so the test is skipped without it.
    if (!fs::exists("/usr/bin/certutil") && !fs::exists("/bin/certutil")) {
        GTEST_SKIP() << "certutil is not installed (libnss3-tools)";
    }
    // Without --yes, a root without name constraints is refused. The NSS database under HOME, the
    // test's folder, must not be created.
    const ProgramResult asked = RunSealbright({"trust", "--folder", "work"});
    EXPECT_EQ(asked.exitStatus, 1);
    EXPECT_NE(asked.err.find("has no name constraints"), std::string::npos) << asked.err;
    EXPECT_FALSE(fs::exists(".pki/nssdb"));

    const ProgramResult trusted = RunSealbright({"trust", "--folder", "work", "--yes"});
    EXPECT_EQ(trusted.exitStatus, 0) << trusted.out << trusted.err;
    EXPECT_NE(trusted.out.find("NSS database (Chromium, Chrome and other programs): installed and "
                               "verified"),
              std::string::npos)
        << trusted.out;
    // The list shows the installed root by its name.
    const ProgramResult listed = RunSealbright({"trust", "--folder", "work", "--list"});
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.out.find("programs): Sealbright - localhost Root CA ("), std::string::npos)
        << listed.out;

    // Untrust removes the root from the NSS database and reports the system store as not
    // installed.
    const ProgramResult removed = RunSealbright({"untrust", "--folder", "work"});
    EXPECT_EQ(removed.exitStatus, 0) << removed.out << removed.err;
    EXPECT_NE(removed.out.find("programs): removed and verified\nSystem store (administrator "
                               "rights): not installed"),
              std::string::npos)
        << removed.out;
    // After untrust, the list finds nothing in the NSS database.
    const ProgramResult again = RunSealbright({"trust", "--folder", "work", "--list"});
    EXPECT_NE(again.out.find("programs): none"), std::string::npos) << again.out;
}

struct StoreRefusalCase {
    const char* name;
    std::vector<std::string> arguments; // after "trust --folder work --yes"
    const char* message;
};
// Uses the fixture's hierarchy, with one refusal case per parameter.
class StoreRefusals : public ExportCommand, public testing::WithParamInterface<StoreRefusalCase> {};

// Each refusal must exit 1 with its reason. Neither the NSS folder .pki nor "system" may exist
// afterwards.
TEST_P(StoreRefusals, FailWithTheReasonAndTouchNoStore) {
    std::vector<std::string> arguments = {"trust", "--folder", "work", "--yes"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProgramResult result = RunSealbright(arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(".pki"));
    EXPECT_FALSE(fs::exists("system"));
}

// UnknownStore is refused even though a known store comes before the unknown one. NotARoot names a
// sub CA where only a root is accepted.
INSTANTIATE_TEST_SUITE_P(
    Trust, StoreRefusals,
    testing::Values(
        StoreRefusalCase{"UnknownStore",
                         {"--store", "nss", "--store", "keychain"},
                         "Unknown trust store 'keychain': nss, firefox, system or java."},
        StoreRefusalCase{
            "StoreMissingHere", {"--store", "nss", "--store", "java"}, "Java (keytool): "},
        StoreRefusalCase{"NotARoot",
                         {"--name", "sub_CA"},
                         "Certs/sub_CA.crt is not a root certificate authority"}),
    CaseName());

} // namespace
} // namespace sealbright::test
