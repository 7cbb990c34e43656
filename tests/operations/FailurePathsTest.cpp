// What the operations do when they cannot or must not go on: refused input, a confirmation
// answered no, file errors, and a step that fails or is cancelled.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "IsolatedChild.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/FileError.h"
#include "base/InputError.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unistd.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                       const CancelToken*);

// The contents a refused operation must leave in openssl.cfg and in the log.
const std::string kOldConfiguration = "[req]\nold = content\n";
const std::string kOldLog = "what the log held before";

// An old configuration in the working folder, which a refused operation must leave alone.
struct Prepared {
    // The configuration is written when the object is built, so it must be declared after the
    // working folder is set up.
    Prepared() { WriteFile("openssl.cfg", kOldConfiguration); }
};

// No command that makes a file ran (the issuer checks only read).
void ExpectNothingTouched(const FakeOpenSSL& fake, const TextLog& log) {
    // Any recorded command that writes a file would carry "-out". On failure, arguments[1] names
    // the subcommand.
    for (const RecordedCall& call : fake.Calls()) {
        EXPECT_EQ(std::find(call.arguments.begin(), call.arguments.end(), "-out"),
                  call.arguments.end())
            << call.arguments[1];
    }
    // The log still holds exactly its heading, so the operation added nothing to it.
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
    // An empty common name must be caught by a message before any question or command.
    parameters.CommonName = "";
    TextLog log;
    // The heading sets the log's starting text, which ExpectNothingTouched then expects unchanged.
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;

    // The null cancel token runs the operation with no way to cancel it.
    GetParam().run(parameters, log, dialogs, nullptr);

    EXPECT_EQ(dialogs.messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(dialogs.questions.empty());
    ExpectNothingTouched(fake, log);
    // The check comes before any file is made, so the certificate folder stays empty.
    EXPECT_TRUE(CertificateFolderEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ChainOperations, EmptyCommonName,
    testing::Values(
        EmptyNameCase{"Root", GenerateRootCA, "provide at least a CommonName for the CA"},
        EmptyNameCase{"SubCA", GenerateSubCA, "provide at least a CommonName for the Sub CA"},
        EmptyNameCase{"User", GenerateUserCert,
                      "provide at least a CommonName for the User Certificate"}),
    CaseName());

// A blank common name is not empty: the root is made with its two commands, key and self-signing.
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
    // A pointer to a member, so that one case table can set any string field of CertParameters.
    std::string CertParameters::*field;
    std::string value;
};

class UnusableValue : public testing::TestWithParam<UnusableValueCase> {};

TEST_P(UnusableValue, IsRefusedBeforeAnythingIsWrittenOrRun) {
    const UnusableValueCase& c = GetParam();
    ScopedWorkingFolder folder;
    Prepared prepared;
    FakeOpenSSL fake;
    // An old root key that must still be there unchanged after the refusal; no replacement
    // question is asked, so the refusal comes before that check.
    WriteFile("Certs/CA.key", "old key");
    CertParameters parameters = TestParameters();
    parameters.*c.field = c.value;
    TextLog log;
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;

    // The refusal is an InputError thrown to the caller, not a dialog message.
    EXPECT_THROW(c.run(parameters, log, dialogs, nullptr), InputError);

    ExpectNothingTouched(fake, log);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(ReadFile("Certs/CA.key"), "old key");
}

// "Germany" has seven characters where two are needed; 65 and 129 are one more than 64 and 128.
// "CA" is the root's own name, as the root's files Certs/CA.key and Certs/CA.crt show.
INSTANTIATE_TEST_SUITE_P(
    Values, UnusableValue,
    testing::Values(
        UnusableValueCase{"RootCommonName", GenerateRootCA, &CertParameters::CommonName,
                          "Root\n[v3_req]"},
        UnusableValueCase{"RootPassword", GenerateRootCA, &CertParameters::KeyPasswd, "pass\nword"},
        UnusableValueCase{"SubCAOrganisation", GenerateSubCA, &CertParameters::Organisation,
                          "O\rrg"},
        UnusableValueCase{"UserMail", GenerateUserCert, &CertParameters::EmailAddress,
                          "a@example.test\nsubjectAltName = DNS:evil.test"},
        UnusableValueCase{"KeyPassword", GenerateKey, &CertParameters::KeyPasswd, "pass\n"},
        UnusableValueCase{"KeyPasswordTooLong", GenerateKey, &CertParameters::KeyPasswd,
                          std::string(1024, 'p')},
        UnusableValueCase{"SubCAPasswordTooLong", GenerateSubCA, &CertParameters::KeyPasswd,
                          std::string(1024, 'p')},
        // A NUL would cut the value short where it reaches a C string.
        UnusableValueCase{"NulInPassword", GenerateKey, &CertParameters::KeyPasswd,
                          std::string("ab\0cdefgh", 9)},
        UnusableValueCase{"NulInName", GenerateKey, &CertParameters::KeyName,
                          std::string("a\0b", 3)},
        UnusableValueCase{"TabInState", GenerateRootCA, &CertParameters::State, "a\tb"},
        UnusableValueCase{"C1ControlInUnit", GenerateRootCA, &CertParameters::OrganisationalUnit,
                          "a\xC2\x85"
                          "b"},
        UnusableValueCase{"RightToLeftOverride", GenerateUserCert, &CertParameters::CommonName,
                          "moc.\xE2\x80\xAE"
                          "evil"},
        UnusableValueCase{"BrokenUtf8", GenerateRootCA, &CertParameters::Location, "M\xFCnchen"},
        // What OpenSSL and RFC 5280 accept in a distinguished name.
        UnusableValueCase{"CountryNotTwoCharacters", GenerateRootCA, &CertParameters::Country,
                          "Germany"},
        UnusableValueCase{"CountryUmlaut", GenerateRootCA, &CertParameters::Country,
                          "\xC3\x9C"
                          "K"},
        UnusableValueCase{"CommonNameOf65", GenerateRootCA, &CertParameters::CommonName,
                          std::string(65, 'c')},
        UnusableValueCase{"LocationOf129", GenerateSubCA, &CertParameters::Location,
                          std::string(129, 'l')},
        UnusableValueCase{"MailNotAscii", GenerateUserCert, &CertParameters::EmailAddress,
                          "m\xC3\xBC@example.test"},
        // File names that leave the certificate folder or hide in it.
        UnusableValueCase{"EmptySubCAName", GenerateSubCA, &CertParameters::SubCAName, ""},
        UnusableValueCase{"EmptyKeyName", GenerateKey, &CertParameters::KeyName, ""},
        UnusableValueCase{"SlashInUserName", GenerateUserCert, &CertParameters::UserName,
                          "../User"},
        UnusableValueCase{"DotDotRootName", GenerateRootCA, &CertParameters::CAName, ".."},
        UnusableValueCase{"HiddenUserName", GenerateUserCert, &CertParameters::UserName, ".User"},
        UnusableValueCase{"SubCANamedAsTheRoot", GenerateSubCA, &CertParameters::SubCAName, "CA"},
        // Numbers OpenSSL would refuse, or not say why.
        UnusableValueCase{"NegativeKeySize", GenerateKey, &CertParameters::KeySize, "-1"},
        UnusableValueCase{"KeySizeBelow512", GenerateRootCA, &CertParameters::KeySize, "256"},
        UnusableValueCase{"KeySizeAbove16384", GenerateRootCA, &CertParameters::KeySize, "2097152"},
        UnusableValueCase{"HexValidity", GenerateRootCA, &CertParameters::ValidityCA, "$16D"},
        UnusableValueCase{"ZeroValidity", GenerateSubCA, &CertParameters::ValidityCA, "0"},
        UnusableValueCase{"ValidityPastYear9999", GenerateRootCA, &CertParameters::ValidityCA,
                          "2147483647"}),
    CaseName());

// A case lists the files to keep and the one question that answering no must end with.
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
    // The issuers real, so that they pass their check; only the files of the case are kept.
    MakeHierarchy(TestParameters());
    // The hierarchy is trimmed to the case's files, so that only those files can set off the
    // replacement question.
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        const std::string name = entry.path().filename().string();
        if (std::find(c.existing.begin(), c.existing.end(), name) == c.existing.end()) {
            std::filesystem::remove(entry.path());
        }
    }
    std::map<std::string, std::string> before;
    for (const std::string& name : c.existing) {
        // Files the hierarchy did not make, such as Key.key or User.key, get placeholder contents.
        if (!std::filesystem::exists("Certs/" + name)) {
            WriteFile("Certs/" + name, "old " + name);
        }
        // Mode 0644 is set so that a later mode check would catch any change made by the
        // operation.
        std::filesystem::permissions("Certs/" + name, static_cast<std::filesystem::perms>(0644));
        before[name] = ReadFile("Certs/" + name);
    }
    Prepared prepared;
    FakeOpenSSL fake;
    TextLog log;
    log.SetHeading(kOldLog);
    ScriptedDialogs dialogs;
    // The one question is answered no.
    dialogs.answers = {false};

    c.run(TestParameters(), log, dialogs, nullptr);

    // The wording follows the files found: "exists ... it?" for one file, "exist ... them?" for
    // two.
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{c.question});
    ExpectNothingTouched(fake, log);
    // No new or temporary file is left beside the kept ones.
    EXPECT_EQ(CertificateFolderEntries(), c.existing);
    for (const std::string& name : c.existing) {
        EXPECT_EQ(ReadFile("Certs/" + name), before[name]);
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
                    {"CA.crt", "CA.key", "sub_CA.crt"},
                    "Certs/sub_CA.crt exists. Replace it?"},
        RefusalCase{"UserKey",
                    GenerateUserCert,
                    {"User.key", "sub_CA.crt", "sub_CA.key"},
                    "Certs/User.key exists. Replace it?"}),
    CaseName());

// Agreeing replaces the old files with new ones: the key is a new file readable by its owner only.
TEST(ReplacementAccepted, WritesANewOwnerOnlyKeyAndCertificate) {
    ScopedWorkingFolder folder;
    WriteFile("Certs/CA.key", "old key");
    WriteFile("Certs/CA.crt", "old certificate");
    // The old key is 0644, so a final mode of 0600 shows that the key was written anew rather than
    // kept.
    std::filesystem::permissions("Certs/CA.key", static_cast<std::filesystem::perms>(0644));
    TextLog log;
    ScriptedDialogs dialogs;
    dialogs.answers = {true};

    GenerateRootCA(TestParameters(), log, dialogs);

    EXPECT_EQ(dialogs.questions,
              std::vector<std::string>{"Certs/CA.key and Certs/CA.crt exist. Replace them?"});
    EXPECT_TRUE(log.Text().ends_with("Root Certificate generated\n")) << log.Text();
    EXPECT_EQ(FileMode("Certs/CA.key"), 0600u);
    // The new certificate is read back with the real OpenSSL program.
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
    // In the read-only case, the folder, Certs and openssl.cfg are handed to the unprivileged
    // user, so that only the 0444 mode of openssl.cfg stops the write. In the other case, the
    // folder is 0555, so no file can be made in it.
    if (GetParam().readOnlyConfiguration) {
        WriteFile("openssl.cfg", kOldConfiguration);
        HandToUnprivilegedUser(folder.Path());
        HandToUnprivilegedUser("Certs");
        HandToUnprivilegedUser("openssl.cfg");
        std::filesystem::permissions("openssl.cfg", static_cast<std::filesystem::perms>(0444));
    } else {
        std::filesystem::permissions(folder.Path(), static_cast<std::filesystem::perms>(0555));
    }

    // The run's outcome, the first question and the log come back as one string, which is checked
    // outside the unprivileged run.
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
    // The configuration is written before any command, so its failure means that no command runs.
    EXPECT_TRUE(fake.Calls().empty());
    // The old key is the only entry, and the old configuration is unchanged, or in the
    // unwritable-folder case was never made.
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
                         CaseName());

} // namespace
} // namespace sealbright::test
