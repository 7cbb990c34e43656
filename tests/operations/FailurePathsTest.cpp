// What the operations do when they cannot or must not go on: refused input, a confirmation
// answered no, file errors, and a step that fails or is cancelled.

#include "ChainOperations.h"
#include "FileError.h"
#include "InputError.h"
#include "KeyOperations.h"
#include "OperationsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&, const CancelToken*);

const std::string kOldConfiguration = "[req]\nold = content\n";
const std::string kOldLog = "what the log held before";

// An old configuration in the working folder, which a refused operation must leave alone.
struct Prepared {
    Prepared() { WriteFile("openssl.cfg", kOldConfiguration); }
};

void ExpectNothingTouched(const FakeOpenSSL& fake, const TextLog& log) {
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(log.Text(), kOldLog);
    EXPECT_EQ(ReadFile("openssl.cfg"), kOldConfiguration);
}

struct EmptyNameCase {
    const char* name;
    Operation run;
    std::string message;
};

class EmptyCommonName : public testing::TestWithParam<EmptyNameCase> {};

TEST_P(EmptyCommonName, ShowsTheMessageAndTouchesNothing) {
    ScopedWorkingFolder folder;
    Prepared prepared;
    FakeOpenSSL fake;
    CertParameters parameters = TestParameters();
    parameters.CommonName = "";
    TextLog log;
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;

    GetParam().run(parameters, log, dialogs, nullptr);

    EXPECT_EQ(dialogs.messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(dialogs.questions.empty());
    ExpectNothingTouched(fake, log);
    EXPECT_TRUE(CertificateFolderEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ChainOperations, EmptyCommonName,
    testing::Values(
        EmptyNameCase{"Root", GenerateRootCA, "provide at least a CommonName for the CA"},
        EmptyNameCase{"SubCA", GenerateSubCA, "provide at least a CommonName for the Sub CA"},
        EmptyNameCase{"User", GenerateUserCert,
                      "provide at least a CommonName for the User Certificate"}),
    [](const testing::TestParamInfo<EmptyNameCase>& info) { return info.param.name; });

TEST(BlankCommonName, PassesTheCheck) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    CertParameters parameters = TestParameters();
    parameters.CommonName = " ";
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateRootCA(parameters, log, dialogs);

    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(fake.Calls().size(), 2u);
    EXPECT_TRUE(log.Text().ends_with("Root Certificate generated\n")) << log.Text();
}

// A value that would not reach OpenSSL as typed: a line break ends a configuration line or the
// password line; a password beyond the length OpenSSL reads would be cut short.
struct UnusableValueCase {
    const char* name;
    Operation run;
    std::string CertParameters::*field;
    std::string value;
};

class UnusableValue : public testing::TestWithParam<UnusableValueCase> {};

TEST_P(UnusableValue, IsRefusedBeforeAnythingIsWrittenOrRun) {
    const UnusableValueCase& c = GetParam();
    ScopedWorkingFolder folder;
    Prepared prepared;
    FakeOpenSSL fake;
    WriteFile("Certs/CA.key", "old key");
    CertParameters parameters = TestParameters();
    parameters.*c.field = c.value;
    TextLog log;
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;

    EXPECT_THROW(c.run(parameters, log, dialogs, nullptr), InputError);

    ExpectNothingTouched(fake, log);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(ReadFile("Certs/CA.key"), "old key");
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnusableValue,
    testing::Values(UnusableValueCase{"RootCommonName", GenerateRootCA, &CertParameters::CommonName,
                                      "Root\n[v3_req]"},
                    UnusableValueCase{"RootPassword", GenerateRootCA, &CertParameters::KeyPasswd,
                                      "pass\nword"},
                    UnusableValueCase{"SubCAOrganisation", GenerateSubCA,
                                      &CertParameters::Organisation, "O\rrg"},
                    UnusableValueCase{"UserMail", GenerateUserCert, &CertParameters::EmailAddress,
                                      "a@example.test\nsubjectAltName = DNS:evil.test"},
                    UnusableValueCase{"KeyPassword", GenerateKey,
                                      &CertParameters::KeyPasswd, "pass\n"},
                    UnusableValueCase{"KeyPasswordTooLong", GenerateKey,
                                      &CertParameters::KeyPasswd, std::string(1024, 'p')},
                    UnusableValueCase{"SubCAPasswordTooLong", GenerateSubCA,
                                      &CertParameters::KeyPasswd, std::string(1024, 'p')}),
    [](const testing::TestParamInfo<UnusableValueCase>& info) { return info.param.name; });

struct RefusalCase {
    const char* name;
    Operation run;
    std::vector<std::string> existing; // in the certificate folder
    std::string question;
};

class ReplacementRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(ReplacementRefused, LeavesEveryFileAndTheLogAsTheyWere) {
    const RefusalCase& c = GetParam();
    ScopedWorkingFolder folder;
    Prepared prepared;
    FakeOpenSSL fake;
    for (const std::string& name : c.existing) {
        WriteFile("Certs/" + name, "old " + name);
        std::filesystem::permissions("Certs/" + name, static_cast<std::filesystem::perms>(0644));
    }
    TextLog log;
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;
    dialogs.answers = {false};

    c.run(TestParameters(), log, dialogs, nullptr);

    EXPECT_EQ(dialogs.questions, std::vector<std::string>{c.question});
    ExpectNothingTouched(fake, log);
    EXPECT_EQ(CertificateFolderEntries(), c.existing);
    for (const std::string& name : c.existing) {
        EXPECT_EQ(ReadFile("Certs/" + name), "old " + name);
        EXPECT_EQ(FileMode("Certs/" + name), 0644u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ReplacementRefused,
    testing::Values(
        RefusalCase{"Key", GenerateKey, {"Key.key"}, "Certs/Key.key exists. Replace it?"},
        RefusalCase{"RootKeyAndCertificate",
                    GenerateRootCA,
                    {"CA.crt", "CA.key"},
                    "Certs/CA.key and Certs/CA.crt exist. Replace them?"},
        RefusalCase{"SubCACertificate",
                    GenerateSubCA,
                    {"sub_CA.crt"},
                    "Certs/sub_CA.crt exists. Replace it?"},
        RefusalCase{
            "UserKey", GenerateUserCert, {"User.key"}, "Certs/User.key exists. Replace it?"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Agreeing replaces the old files with new ones: the key is a new file readable by its owner only.
TEST(ReplacementAccepted, WritesANewOwnerOnlyKeyAndCertificate) {
    ScopedWorkingFolder folder;
    WriteFile("Certs/CA.key", "old key");
    WriteFile("Certs/CA.crt", "old certificate");
    std::filesystem::permissions("Certs/CA.key", static_cast<std::filesystem::perms>(0644));
    TextLog log;
    ScriptedDialogs dialogs;
    dialogs.answers = {true};

    GenerateRootCA(TestParameters(), log, dialogs);

    EXPECT_EQ(dialogs.questions,
              std::vector<std::string>{"Certs/CA.key and Certs/CA.crt exist. Replace them?"});
    EXPECT_TRUE(log.Text().ends_with("Root Certificate generated\n")) << log.Text();
    EXPECT_EQ(FileMode("Certs/CA.key"), 0600u);
    RealOpenSSLOutput({"x509", "-noout", "-in", "Certs/CA.crt"});
}

struct FileErrorCase {
    const char* name;
    bool readOnlyConfiguration; // otherwise the working folder cannot be written
};

class ConfigurationFileError : public testing::TestWithParam<FileErrorCase> {};

// Run unprivileged: as root, permissions would not stop the write.
TEST_P(ConfigurationFileError, IsAccessDeniedAndNoCommandRuns) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    // The user agrees to replace the old key; it must survive the failed write all the same.
    WriteFile("Certs/CA.key", "old key");
    if (GetParam().readOnlyConfiguration) {
        WriteFile("openssl.cfg", kOldConfiguration);
        HandToUnprivilegedUser(folder.Path());
        HandToUnprivilegedUser("Certs");
        HandToUnprivilegedUser("openssl.cfg");
        std::filesystem::permissions("openssl.cfg", static_cast<std::filesystem::perms>(0444));
    } else {
        std::filesystem::permissions(folder.Path(), static_cast<std::filesystem::perms>(0555));
    }

    const std::string report = RunUnprivileged([] {
        TextLog log;
        log.SetHeading(kOldLog);
        ScriptedDialogs dialogs;
        std::string outcome = "no error";
        try {
            GenerateRootCA(TestParameters(), log, dialogs);
        } catch (const FileError& error) {
            outcome = error.what();
        }
        return outcome + "; asked: " + (dialogs.questions.empty() ? "" : dialogs.questions[0]) +
               "; log: " + log.Text();
    });

    EXPECT_EQ(report,
              "File access denied; asked: Certs/CA.key exists. Replace it?; log: " + kOldLog);
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{"CA.key"});
    EXPECT_EQ(ReadFile("Certs/CA.key"), "old key");
    if (GetParam().readOnlyConfiguration) {
        EXPECT_EQ(ReadFile("openssl.cfg"), kOldConfiguration);
    } else {
        EXPECT_FALSE(std::filesystem::exists("openssl.cfg"));
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, ConfigurationFileError,
                         testing::Values(FileErrorCase{"ReadOnlyConfiguration", true},
                                         FileErrorCase{"UnwritableFolder", false}),
                         [](const testing::TestParamInfo<FileErrorCase>& info) {
                             return info.param.name;
                         });

struct StepFailureCase {
    const char* name;
    Operation run;
    FakeAnswers answers;
    std::size_t commandsRun;
    std::string expectedLog;
    std::vector<std::string> filesLeft;
    bool interpreterMissing = false; // ./openssl names an interpreter that does not exist
};

class FailedStep : public testing::TestWithParam<StepFailureCase> {};

// The first step that fails ends the operation with one line naming it; what it wrote is removed
// and the request file never stays.
TEST_P(FailedStep, StopsTheOperationWithALineNamingIt) {
    const StepFailureCase& c = GetParam();
    ScopedWorkingFolder folder;
    FakeOpenSSL fake(c.answers);
    if (c.interpreterMissing) {
        WriteExecutable("openssl", "#!/nonexistent/sh\n");
    }
    TextLog log;
    ScriptedDialogs dialogs;

    c.run(TestParameters(), log, dialogs, nullptr);

    EXPECT_EQ(fake.Calls().size(), c.commandsRun);
    EXPECT_EQ(log.Text(), c.expectedLog);
    EXPECT_EQ(CertificateFolderEntries(), c.filesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedStep,
    testing::Values(
        StepFailureCase{"KeyExitStatus",
                        GenerateKey,
                        {{"genrsa", {"bad key size", 1}}},
                        1,
                        "Generate key ...\nbad key size\n"
                        "Failed to generate the key Certs/Key.key: exit status 1",
                        {}},
        StepFailureCase{"RootKeyKilled",
                        GenerateRootCA,
                        {{"genrsa", {"", 0, true, "kill -9 $$"}}},
                        1,
                        "Generate Root Certificate (CA) ...\n\n"
                        "Failed to generate the key Certs/CA.key: killed by signal 9 (Killed)\n",
                        {}},
        StepFailureCase{"RootCertificateNotWritten",
                        GenerateRootCA,
                        {{"req", {"", 0, false}}},
                        2,
                        "Generate Root Certificate (CA) ...\n\n\n"
                        "Failed to self-sign the certificate Certs/CA.crt: Certs/CA.crt was not "
                        "written\n",
                        {"CA.key"}},
        StepFailureCase{"RootCertificateEmpty",
                        GenerateRootCA,
                        {{"req", {"", 0, false, "printf '' > ./Certs/CA.crt"}}},
                        2,
                        "Generate Root Certificate (CA) ...\n\n\n"
                        "Failed to self-sign the certificate Certs/CA.crt: Certs/CA.crt was not "
                        "written\n",
                        {"CA.key"}},
        StepFailureCase{"SubCARequest",
                        GenerateSubCA,
                        {{"req", {"unable to load key\n", 1}}},
                        2,
                        "Generate Sub CA ...\n\nunable to load key\n\n"
                        "Failed to create the request Certs/sub_CA.csr: exit status 1\n",
                        {"sub_CA.key"}},
        StepFailureCase{"SubCASigningLeavesNoPartialCertificate",
                        GenerateSubCA,
                        {{"x509", {"Could not read CA private key\n", 2}}},
                        3,
                        "Generate Sub CA ...\n\n\nCould not read CA private key\n\n"
                        "Failed to sign Certs/sub_CA.crt with Certs/CA.crt: exit status 2\n",
                        {"sub_CA.key"}},
        StepFailureCase{"UserSigning",
                        GenerateUserCert,
                        {{"x509", {"no", 1}}},
                        3,
                        "Generate User Certificate ...\n\n\nno\n"
                        "Failed to sign Certs/User.crt with Certs/sub_CA.crt: exit status 1\n",
                        {"User.key"}},
        StepFailureCase{"ProgramCannotStart",
                        GenerateRootCA,
                        {},
                        0,
                        "Generate Root Certificate (CA) ...\n\n"
                        "Failed to generate the key Certs/CA.key: cannot start ./openssl: No such "
                        "file or directory\n",
                        {},
                        true}),
    [](const testing::TestParamInfo<StepFailureCase>& info) { return info.param.name; });

// A log that cancels the running operation as soon as the command shows it has started.
class CancellingLog : public TextLog {
public:
    explicit CancellingLog(CancelToken& token) : token_(token) {}
    void Progress(std::string_view piece) override {
        if (piece.find("started") != std::string_view::npos) {
            token_.Cancel();
        }
    }

private:
    CancelToken& token_;
};

struct CancelCase {
    const char* name;
    Operation run;
    std::string subcommand; // the one that hangs until cancelled
    std::size_t commandsRun;
    std::string step;
    std::vector<std::string> filesLeft;
};

class CancelledStep : public testing::TestWithParam<CancelCase> {};

TEST_P(CancelledStep, EndsTheOperationAndRemovesWhatTheStepWrote) {
    const CancelCase& c = GetParam();
    ScopedWorkingFolder folder;
    // The command writes part of its file, says it has started and then never ends by itself.
    FakeOpenSSL fake(FakeAnswers{{c.subcommand, {"started\n", 0, true, "exec /bin/sleep 3600"}}});
    CancelToken token;
    CancellingLog log(token);
    ScriptedDialogs dialogs;

    c.run(TestParameters(), log, dialogs, &token);

    EXPECT_EQ(fake.Calls().size(), c.commandsRun);
    EXPECT_NE(log.Text().find("started\n"), std::string::npos) << log.Text();
    EXPECT_TRUE(log.Text().ends_with("\nOperation cancelled while trying to " + c.step + "\n"))
        << log.Text();
    EXPECT_EQ(log.Text().find("generated"), std::string::npos) << log.Text();
    EXPECT_EQ(CertificateFolderEntries(), c.filesLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelledStep,
    testing::Values(
        CancelCase{"Key", GenerateKey, "genrsa", 1, "generate the key Certs/Key.key", {}},
        CancelCase{"RootSelfSigning",
                   GenerateRootCA,
                   "req",
                   2,
                   "self-sign the certificate Certs/CA.crt",
                   {"CA.key"}},
        CancelCase{"SubCASigning",
                   GenerateSubCA,
                   "x509",
                   3,
                   "sign Certs/sub_CA.crt with Certs/CA.crt",
                   {"sub_CA.key"}}),
    [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST(SubCAWithoutRoot, ShowsTheSigningFailureAndNoClosingLine) {
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    parameters.CommonName = "Sub CA without a root";
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateSubCA(parameters, log, dialogs);

    const std::string& text = log.Text();
    EXPECT_TRUE(text.starts_with("Generate Sub CA ...\n")) << text;
    EXPECT_NE(text.find("./Certs/CA.crt"), std::string::npos) << text;
    EXPECT_TRUE(
        text.ends_with("\nFailed to sign Certs/sub_CA.crt with Certs/CA.crt: exit status 1\n"))
        << text;
    EXPECT_EQ(text.find("Sub CA Certificate generated"), std::string::npos);
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{"sub_CA.key"});
}

struct PasswordCase {
    const char* name;
    std::string subCAPassword;
};

class IssuerKeyPassword : public testing::TestWithParam<PasswordCase> {};

// The root's key is encrypted; signing with another password, or none, fails at once instead
// of waiting for a pass phrase.
TEST_P(IssuerKeyPassword, ThatDoesNotOpenTheRootKeyFailsTheSigning) {
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    parameters.KeyPasswd = "root password";
    TextLog rootLog;
    ScriptedDialogs dialogs;
    GenerateRootCA(parameters, rootLog, dialogs);
    ASSERT_TRUE(rootLog.Text().ends_with("Root Certificate generated\n")) << rootLog.Text();
    parameters.KeyPasswd = GetParam().subCAPassword;
    parameters.CommonName = "Sub CA";
    TextLog log;

    GenerateSubCA(parameters, log, dialogs);

    EXPECT_NE(log.Text().find("Could not read CA private key from ./Certs/CA.key"),
              std::string::npos)
        << log.Text();
    EXPECT_TRUE(log.Text().ends_with(
        "\nFailed to sign Certs/sub_CA.crt with Certs/CA.crt: exit status 1\n"))
        << log.Text();
    EXPECT_EQ(CertificateFolderEntries(),
              (std::vector<std::string>{"CA.crt", "CA.key", "sub_CA.key"}));
}

INSTANTIATE_TEST_SUITE_P(Passwords, IssuerKeyPassword,
                         testing::Values(PasswordCase{"Wrong", "wrong password"},
                                         PasswordCase{"None", ""}),
                         [](const testing::TestParamInfo<PasswordCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace sealbright::test
