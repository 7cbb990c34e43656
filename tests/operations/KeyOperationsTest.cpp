// Generate Key, get version and checkRootCA with the real OpenSSL program.

#include "operations/KeyOperations.h"

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

// One key generation. keySize is passed through as the string the size check expects.
// replacesOldKey places an earlier key file first.
struct KeyCase {
    const char* name;
    std::string password;
    std::string keySize;
    bool replacesOldKey;
};

class GeneratedKey : public testing::TestWithParam<KeyCase> {};

TEST_P(GeneratedKey, HasTheChosenSizeAndOpensOnlyAsItShould) {
    const KeyCase& c = GetParam();
    ScopedWorkingFolder folder;
    // The old key gets mode 0644, so the check at the end shows that the new file neither keeps
    // its content nor inherits its looser mode.
    if (c.replacesOldKey) {
        WriteFile("Certs/Key.key", "an old key\n");
        std::filesystem::permissions("Certs/Key.key", static_cast<std::filesystem::perms>(0644));
    }
    CertParameters parameters = TestParameters();
    parameters.KeyPasswd = c.password;
    parameters.KeySize = c.keySize;
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateKey(parameters, log, dialogs);

    // The log holds the heading line followed by one empty line for the key command's output.
    EXPECT_EQ(log.Text(), "Generate key ...\n\n");
    // The replace question is asked once when a key is already in place, and no question is asked
    // otherwise.
    EXPECT_EQ(dialogs.questions, c.replacesOldKey
                                     ? std::vector<std::string>{"Certs/Key.key exists. Replace it?"}
                                     : std::vector<std::string>{});
    // Only Key.key is left in Certs, so no temporary or leftover file remains beside it.
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{"Key.key"});
    EXPECT_EQ(FileMode("Certs/Key.key"), 0600u);

    // Without the password an encrypted key does not open, and nothing waits for one.
    const RunResult withoutPassword = RunRealOpenSSL({"rsa", "-in", "Certs/Key.key", "-noout"});
    EXPECT_EQ(withoutPassword.Succeeded(), c.password.empty()) << withoutPassword.output;
    const RunResult withPassword = RunRealOpenSSL(
        {"rsa", "-in", "Certs/Key.key", "-noout", "-text", "-passin", "pass:" + c.password});
    ASSERT_TRUE(withPassword.Succeeded()) << withPassword.output;
    // With -text the output starts with the size line. For keySize "1024" that is "Private-Key:
    // (1024 bit, 2 primes)".
    EXPECT_TRUE(withPassword.output.starts_with("Private-Key: (" + c.keySize + " bit, 2 primes)"))
        << withPassword.output.substr(0, 80);
    // The right password plus "x" must fail, which shows the key is bound to that exact password.
    if (!c.password.empty()) {
        EXPECT_FALSE(RunRealOpenSSL({"rsa", "-in", "Certs/Key.key", "-noout", "-passin",
                                     "pass:" + c.password + "x"})
                         .Succeeded());
    }
}

// The cases cover a password with non-ASCII bytes, a single blank, a 1023-character password, and
// replacing a key both with and without a password.
INSTANTIATE_TEST_SUITE_P(
    RealOpenSSL, GeneratedKey,
    testing::Values(KeyCase{"Plain2048", "", "2048", false},
                    KeyCase{"Protected1024", "s3cret w\xC3\xB6rd", "1024", false},
                    KeyCase{"SingleBlankPassword", " ", "1024", false},
                    KeyCase{"LongestPassword", std::string(1023, 'p'), "1024", false},
                    KeyCase{"PlainReplacesOld0644Key", "", "1024", true},
                    KeyCase{"ProtectedReplacesOld0644Key", "s3cret", "1024", true}),
    CaseName());

// The heading "earlier text" must vanish, because GetVersion replaces the whole log.
TEST(GetVersion, PutsTheVersionReportUnderItsHeading) {
    ScopedWorkingFolder folder;
    TextLog log;
    log.SetHeading("earlier text");

    GetVersion(TestParameters(), log);

    // The real program's report is compared whole, so the log must carry it byte for byte.
    const std::string report = RealOpenSSLOutput({"version", "-a"});
    EXPECT_EQ(log.Text(), "Get Version of OpenSSL ...\n" + report);
    // The test expects a 3.x OpenSSL program on the path.
    EXPECT_TRUE(report.starts_with("OpenSSL 3.")) << report;
    EXPECT_NE(report.find("OPENSSLDIR"), std::string::npos);
}

// CheckRootCA adds the certificate text below what the root generation left, without a heading of
// its own.
TEST(CheckRootCA, AddsTheCertificateTextBelowTheLog) {
    ScopedWorkingFolder folder;
    TextLog log;
    ScriptedDialogs dialogs;
    GenerateRootCA(TestParameters(), log, dialogs);
    ASSERT_TRUE(log.Text().ends_with("Root Certificate generated\n")) << log.Text();
    const std::string before = log.Text();

    CheckRootCA(TestParameters(), log);

    const std::string text = RealOpenSSLOutput({"x509", "-noout", "-text", "-in", "Certs/CA.crt"});
    // A line feed follows the certificate text when it is added to the log.
    EXPECT_EQ(log.Text(), before + text + "\n");
    EXPECT_NE(text.find("Subject: C = DE, ST = Bavaria, L = Munich, O = Sealbright Test, OU = "
                        "Testing, CN = Sealbright Test Root, emailAddress = ca@example.test"),
              std::string::npos)
        << text;
}

// When the file is missing, OpenSSL's own complaint lands under the earlier text, followed by a
// failure line that gives exit status 1.
TEST(CheckRootCA, MissingCertificateShowsTheComplaintAndTheFailure) {
    ScopedWorkingFolder folder;
    TextLog log;
    log.SetHeading("earlier text");

    CheckRootCA(TestParameters(), log);

    const std::string& text = log.Text();
    EXPECT_TRUE(text.starts_with("earlier text\nCould not open file or uri for loading certificate "
                                 "from ./Certs/CA.crt\n"))
        << text;
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\nFailed to show the certificate Certs/CA.crt: exit status 1\n"))
        << text;
}

// The OpenSSL program would wait for good on a FIFO, and read whatever a link points to: the
// operation says so at once and runs nothing.
TEST(CheckRootCA, AFifoOrALinkIsRefusedAtOnce) {
    // Each kind gets its own fresh folder and its own fake program.
    for (const bool fifo : {true, false}) {
        ScopedWorkingFolder folder;
        FakeOpenSSL fake;
        if (fifo) {
            ASSERT_EQ(::mkfifo("Certs/CA.crt", 0600), 0);
        } else {
            WriteFile("elsewhere.crt", "not the root");
            // The link is relative to Certs, so "../elsewhere.crt" points at the file in the
            // working folder.
            std::filesystem::create_symlink("../elsewhere.crt", "Certs/CA.crt");
        }
        TextLog log;
        EXPECT_FALSE(CheckRootCA(TestParameters(), log).succeeded);
        EXPECT_EQ(log.Text(), fifo ? "Failed to show the certificate Certs/CA.crt: Certs/CA.crt is "
                                     "not a regular file\n"
                                   : "Failed to show the certificate Certs/CA.crt: Certs/CA.crt is "
                                     "a link: only a regular file is shown\n");
        // The fake records no call, so the refusal happens before any command runs.
        EXPECT_TRUE(fake.Calls().empty());
    }
}

} // namespace
} // namespace sealbright::test
