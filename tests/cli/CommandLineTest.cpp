// The command line end to end with the real OpenSSL program: every command and option, usage
// errors, refusals, the replace question, help, and the hand-over to the window program.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "LogExpectations.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "cli/CommandLineOptions.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef SEALBRIGHT_VERSION
#error "SEALBRIGHT_VERSION must give the project's version"
#endif
#ifndef SEALBRIGHT_INSTALLED_WINDOW
#error                                                                                             \
    "SEALBRIGHT_INSTALLED_WINDOW must name where the window program is installed, relative to bin"
#endif
#ifndef SEALBRIGHT_MANUAL_PAGE
#error "SEALBRIGHT_MANUAL_PAGE must name the manual page's source"
#endif

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using sealbright::test::PrintTo;
using Arguments = std::vector<std::string>;

// Produces one option followed by its value for each entry of kSharedFields, in table order. Runs
// given these options are compared against kSharedRootLog, kSharedSubCALog and kSharedUserLog.
Arguments SharedOptions() {
    Arguments options;
    for (const SharedField& field : kSharedFields) {
        options.insert(options.end(), {field.option, field.value});
    }
    return options;
}

// Takes the arguments by value and returns the extended copy, so With({"root"}, SharedOptions())
// puts the command first and the options after it.
Arguments With(Arguments arguments, const Arguments& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Runs the real OpenSSL verify with strict X.509 checks, trusting only `root` and offering `sub`
// as an intermediate. Its whole output must be the single "<user>: OK" line.
void ExpectVerifies(const std::string& root, const std::string& sub, const std::string& user) {
    EXPECT_EQ(
        RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", root, "-untrusted", sub, user}),
        user + ": OK\n");
}

// The password goes to standard input followed by a newline. pkey with -noout only loads the key,
// so success means the password opened it; an empty password sends just the newline.
bool KeyOpensWith(const std::string& key, const std::string& password) {
    return RunRealOpenSSL({"pkey", "-in", key, "-passin", "stdin", "-noout"}, password + "\n")
        .Succeeded();
}

// A key encrypted with `password`, which opens with it and with no other.
void ExpectEncryptedWith(const std::string& key, const std::string& password) {
    // Checks the PEM label of an encrypted key, then checks that a wrong password fails, which
    // rules out a key that opens with anything.
    EXPECT_NE(ReadFile(key).find("ENCRYPTED PRIVATE KEY"), std::string::npos) << key;
    EXPECT_TRUE(KeyOpensWith(key, password)) << key;
    EXPECT_FALSE(KeyOpensWith(key, password + "x")) << key;
}

// Returns OpenSSL's "subject=..." line, with its trailing newline and in OpenSSL's own spacing.
std::string Subject(const std::string& certificate) {
    return RealOpenSSLOutput({"x509", "-noout", "-subject", "-in", certificate});
}

// ---- Commands that succeed ----------------------------------------------------------------

struct Invocation {
    // Standard input is empty unless a run sets it.
    Invocation(Arguments arguments, std::string standardInput = "")
        : arguments(std::move(arguments)), standardInput(std::move(standardInput)) {}
    Arguments arguments;
    std::string standardInput;
};

// `name` becomes the test's name through CaseName, and `setUp` may be null. `runs` execute in
// order, and `check` gets their results in the same order.
struct SuccessCase {
    const char* name;
    std::function<void()> setUp;
    std::vector<Invocation> runs;
    std::function<void(const std::vector<ProgramResult>&)> check;
};

class CommandSucceeds : public testing::TestWithParam<SuccessCase> {
protected:
    ScopedWorkingFolder folder_{false};
};

TEST_P(CommandSucceeds, WithTheRealOpenSSLProgram) {
    // An optional step before the runs, done inside the working folder the fixture made.
    if (GetParam().setUp) {
        GetParam().setUp();
    }
    std::vector<ProgramResult> results;
    for (const Invocation& run : GetParam().runs) {
        results.push_back(RunSealbright(run.arguments, {run.standardInput}));
        const ProgramResult& result = results.back();
        // A failed run ends the case at once and prints both streams, so the check never sees the
        // files of a half-done sequence. A run that succeeds must also leave standard error empty.
        ASSERT_EQ(result.exitStatus, 0) << "stdout:\n" << result.out << "stderr:\n" << result.err;
        EXPECT_EQ(result.err, "");
    }
    // Called only after every run exited with status 0.
    GetParam().check(results);
}

// The last line of a chain on the command line: the files it wrote.
const std::string kChainWroteLine = "Wrote Certs/CA.crt, Certs/CA.key, Certs/sub_CA.crt, "
                                    "Certs/sub_CA.key, Certs/User.crt and Certs/User.key\n";

// Quick keys that draw no advice (an RSA key below 2048 bits would be asked about).
const Arguments kSmall = {"--key-type", "p256"};

// The defaults must give a 2048-bit RSA user key, a Certs folder with mode 0700, a root key with
// mode 0600, and exactly these ten entries, including the index files of both authorities.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandSucceeds,
    testing::Values(
        SuccessCase{"ChainWithTheDefaults",
                    nullptr,
                    {{{"chain", "--common-name", "localhost", "--yes"}}},
                    [](const auto&) {
                        ExpectVerifies("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt");
                        EXPECT_NE(
                            RealOpenSSLOutput({"x509", "-noout", "-text", "-in", "Certs/User.crt"})
                                .find("Public-Key: (2048 bit)"),
                            std::string::npos);
                        EXPECT_EQ(FileMode("Certs"), 0700u);
                        EXPECT_EQ(FileMode("Certs/CA.key"), 0600u);
                        EXPECT_EQ(CertificateFolderEntries(),
                                  (std::vector<std::string>{
                                      "CA.crt", "CA.index.txt", "CA.index.txt.attr", "CA.key",
                                      "User.crt", "User.key", "sub_CA.crt", "sub_CA.index.txt",
                                      "sub_CA.index.txt.attr", "sub_CA.key"}));
                    }},
        // The buttons' commands print what the window's log shows; the same subject at each level
        // is asked about, and --yes answers.
        SuccessCase{"ButtonCommandsPrintTheWindowsLogText",
                    nullptr,
                    {{With({"root"}, SharedOptions())},
                     {With({"sub", "--yes"}, SharedOptions())},
                     {With({"user", "--yes"}, SharedOptions())}},
                    [](const std::vector<ProgramResult>& results) {
                        // The second and third runs pass --yes because each level asks about the
                        // subject the previous level already used.
                        EXPECT_EQ(results[0].out, kSharedRootLog);
                        EXPECT_EQ(results[1].out, kSharedSubCALog);
                        // and the user certificate, on the command line, the files it wrote.
                        EXPECT_EQ(results[2].out,
                                  kSharedUserLog + "Wrote Certs/User.crt and Certs/User.key\n");
                    }},
        // The chain: the same levels as one operation, the authorities with names of their own.
        SuccessCase{"ChainPrintsEachLevelsLog",
                    nullptr,
                    {{With({"chain"}, SharedOptions())}},
                    [](const std::vector<ProgramResult>& results) {
                        // The chain gives the sub CA a name of its own. 14 is the length of "CN =
                        // localhost", which becomes "CN = localhost Sub CA", and the root becomes
                        // "localhost Root CA".
                        std::string sub = kSharedSubCALog;
                        sub.replace(sub.find("CN = localhost"), 14, "CN = localhost Sub CA");
                        EXPECT_EQ(results[0].out,
                                  kSharedRootLog + sub + kSharedUserLog + kChainWroteLine);
                        EXPECT_EQ(ReadCertificate("Certs/CA.crt").subject.text,
                                  "CN=localhost Root CA,O=Sealbright Tests,C=DE");
                        ExpectVerifies("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt");
                    }},
        SuccessCase{
            "ChainWithPasswordOnStandardInput",
            nullptr,
            {{With({"chain", "--common-name", "localhost", "--password-stdin"}, kSmall),
              "stdin pass phrase\nnot this line\n"}},
            [](const auto&) {
                // Only the first line of standard input is the password; the second line must not
                // become part of it. All three keys must open with the first line alone.
                ExpectVerifies("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt");
                for (const char* key : {"Certs/CA.key", "Certs/sub_CA.key", "Certs/User.key"}) {
                    ExpectEncryptedWith(key, "stdin pass phrase");
                }
            }},
        SuccessCase{
            "ChainWithPasswordFile",
            [] { WritePrivateFile("password.txt", "file pass phrase\r\nsecond line\n"); },
            {{With({"chain", "--common-name", "localhost", "--password-file", "password.txt"},
                   kSmall)}},
            [](const auto&) {
                // The password file's first line ends in CRLF. The keys opening with "file pass
                // phrase" show that the CR is not part of the password and that the second line is
                // ignored.
                ExpectVerifies("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt");
                for (const char* key : {"Certs/CA.key", "Certs/sub_CA.key", "Certs/User.key"}) {
                    ExpectEncryptedWith(key, "file pass phrase");
                }
            }},
        SuccessCase{
            "KeyWithSizeAndName",
            nullptr,
            {{{"key", "--key-size", "1024", "--key-name", "device", "--yes"}}},
            [](const std::vector<ProgramResult>& results) {
                // --yes answers the question about an RSA key below 2048 bits. The output is the
                // heading and a blank line, and the folder holds only device.key, readable by its
                // owner alone.
                EXPECT_EQ(results[0].out, "Generate key ...\n\n");
                EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{"device.key"});
                EXPECT_EQ(FileMode("Certs/device.key"), 0600u);
                EXPECT_NE(RealOpenSSLOutput({"pkey", "-in", "Certs/device.key", "-noout", "-text"})
                              .find("(1024 bit"),
                          std::string::npos);
            }},
        SuccessCase{"KeyReplacedWithYes",
                    nullptr,
                    {{With({"key"}, kSmall)}, {With({"key", "--yes"}, kSmall)}},
                    [](const auto&) { EXPECT_TRUE(KeyOpensWith("Certs/key.key", "")); }},
        SuccessCase{
            "RootWithEverySubjectOption",
            nullptr,
            {{With({"root", "--ca-name", "Lab", "--days", "30", "--country", "DE", "--state",
                    "Bavaria", "--locality", "Munich", "--organization", "Lab Org", "--unit",
                    "Issuing", "--common-name", "Lab Root", "--email=ca@lab.test"},
                   kSmall)}},
            [](const auto&) {
                // The last option uses the --option=value form. OpenSSL lists the subject in the
                // order C, ST, L, O, OU, CN, emailAddress.
                EXPECT_EQ(Subject("Certs/Lab.crt"),
                          "subject=C = DE, ST = Bavaria, L = Munich, O = Lab Org, "
                          "OU = Issuing, CN = Lab Root, emailAddress = ca@lab.test\n");
                // Valid for 30 days: still in 29, no longer in 31.
                EXPECT_TRUE(RunRealOpenSSL({"x509", "-noout", "-in", "Certs/Lab.crt", "-checkend",
                                            std::to_string(29 * 86400)})
                                .Succeeded());
                // -checkend N succeeds while the certificate is still valid N seconds from now. 29
                // × 86,400 = 2,505,600 s must pass, and 31 days must fail.
                EXPECT_FALSE(RunRealOpenSSL({"x509", "-noout", "-in", "Certs/Lab.crt", "-checkend",
                                             std::to_string(31 * 86400)})
                                 .Succeeded());
            }},
        SuccessCase{"RootSubAndUserOneByOneWithTheirNames",
                    nullptr,
                    {{With({"root", "--ca-name", "R", "--common-name", "Root"}, kSmall)},
                     {With({"sub", "--ca-name", "R", "--sub-ca-name", "S", "--common-name", "Sub"},
                           kSmall)},
                     {With({"user", "--sub-ca-name", "S", "--user-name", "U", "--common-name",
                            "www.lab.test"},
                           kSmall)}},
                    [](const auto&) {
                        // Each command finds its issuer by the name it is given: sub reads root R
                        // through --ca-name, and user reads sub CA S through --sub-ca-name.
                        ExpectVerifies("Certs/R.crt", "Certs/S.crt", "Certs/U.crt");
                        EXPECT_EQ(Subject("Certs/U.crt"), "subject=CN = www.lab.test\n");
                    }},
        SuccessCase{"FolderOptionWithARelativePasswordFile",
                    [] {
                        fs::create_directories("work/here");
                        WritePrivateFile("password.txt", "pass phrase\n");
                    },
                    {{With({"chain", "--folder", "work/here", "--common-name", "localhost",
                            "--password-file", "password.txt"},
                           kSmall)}},
                    [](const auto&) {
                        // The password file lies in the starting folder while --folder makes the
                        // program work in work/here. The case passes only if the relative path is
                        // read from where the program started and no Certs folder appears there.
                        EXPECT_FALSE(fs::exists("Certs"));
                        EXPECT_EQ(FileMode("work/here/Certs"), 0700u);
                        ExpectVerifies("work/here/Certs/CA.crt", "work/here/Certs/sub_CA.crt",
                                       "work/here/Certs/User.crt");
                        ExpectEncryptedWith("work/here/Certs/User.key", "pass phrase");
                    }},
        SuccessCase{
            "VersionPrintsTheWindowsLogText",
            nullptr,
            {{{"version"}}},
            [](const std::vector<ProgramResult>& results) {
                // The version command's output must match what ExpectedVersionLog builds from the
                // real program's "version -a" text.
                EXPECT_EQ(results[0].out, ExpectedVersionLog(RealOpenSSLOutput({"version", "-a"})));
            }},
        SuccessCase{
            "CertificateOptionsWinOverTheFilesWhichIsNotWritten",
            [] {
                // sealbright.ini asks for p384 and client. The command line's p256 and both
                // purposes must win, --permit must give the sub CA name constraints, and the file
                // must stay byte for byte as written.
                WriteFile("sealbright.ini", "[certificate]\nkey-type = p384\npurpose = client\n");
            },
            {{{"chain", "--common-name", "www.lab.test", "--key-type", "p256", "--san",
               "www.lab.test", "--san", "127.0.0.1", "--purpose", "both", "--permit", ".test",
               "--permit", "127.0.0.0/8"}}},
            [](const auto&) {
                ExpectVerifies("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt");
                const std::string user =
                    RealOpenSSLOutput({"x509", "-noout", "-text", "-in", "Certs/User.crt"});
                EXPECT_NE(user.find("ASN1 OID: prime256v1"), std::string::npos) << user;
                // The two --san values must appear as one DNS and one IP entry, in the order
                // given.
                EXPECT_NE(user.find("DNS:www.lab.test, IP Address:127.0.0.1"), std::string::npos);
                EXPECT_NE(user.find("TLS Web Server Authentication, TLS Web Client "
                                    "Authentication"),
                          std::string::npos);
                // --permit must put name constraints, marked critical, on the sub CA.
                EXPECT_NE(RealOpenSSLOutput({"x509", "-noout", "-text", "-in", "Certs/sub_CA.crt"})
                              .find("X509v3 Name Constraints: critical"),
                          std::string::npos);
                EXPECT_EQ(ReadFile("sealbright.ini"),
                          "[certificate]\nkey-type = p384\npurpose = client\n");
            }},
        SuccessCase{"KeyTypeOfTheFolder",
                    [] { WriteFile("sealbright.ini", "[certificate]\nkey-type = ed25519\n"); },
                    {{{"key"}}},
                    [](const auto&) {
                        // Without --key-type, the key type comes from the folder's sealbright.ini.
                        EXPECT_NE(
                            RealOpenSSLOutput({"pkey", "-in", "Certs/key.key", "-noout", "-text"})
                                .find("ED25519 Private-Key"),
                            std::string::npos);
                    }},
        SuccessCase{"ShowRootPrintsTheCertificate",
                    nullptr,
                    {{With({"root", "--common-name", "Shown Root", "--ca-name", "Shown"}, kSmall)},
                     {{"show-root", "--ca-name", "Shown"}}},
                    [](const std::vector<ProgramResult>& results) {
                        // show-root prints OpenSSL's text of the certificate followed by one extra
                        // newline.
                        EXPECT_EQ(results[1].out, RealOpenSSLOutput({"x509", "-noout", "-text",
                                                                     "-in", "Certs/Shown.crt"}) +
                                                      "\n");
                    }}),
    CaseName());

// ---- Usage errors -----------------------------------------------------------------------

struct UsageCase {
    const char* name;
    Arguments arguments;
    std::string message; // the first line of standard error, after "sealbright: "
    std::string usage;   // the usage line that follows it
};

class UsageError : public testing::TestWithParam<UsageCase> {
protected:
    ScopedWorkingFolder folder_;
};

// A usage error exits with status 2 and prints nothing on standard output.
TEST_P(UsageError, ExitsWithStatusTwoAndAShortUsage) {
    const ProgramResult result = RunSealbright(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    const std::string expectedStart =
        "sealbright: " + GetParam().message + "\nUsage: " + GetParam().usage + "\n";
    // Only the start of standard error is compared: the message line and the usage line. Anything
    // after them is not pinned.
    EXPECT_EQ(result.err.substr(0, expectedStart.size()), expectedStart) << result.err;
    // A usage error writes nothing: no certificate files and no openssl.cfg.
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists("openssl.cfg"));
}

// Among the rules these cases cover: a following token that is an option does not count as a
// value, and a flag refuses "=value". Anything before the command, or after --version, gets the
// program-wide usage line that lists every command.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(UsageCase{"UnknownOption",
                              {"chain", "--common-name", "x", "--bogus"},
                              "unknown option '--bogus'",
                              "sealbright chain [options]"},
                    UsageCase{"ThePasswordIsNoOption",
                              {"root", "--password", "secret"},
                              "unknown option '--password'",
                              "sealbright root [options]"},
                    UsageCase{"MissingValueAtTheEnd",
                              {"chain", "--common-name"},
                              "option '--common-name' needs a value (TEXT)",
                              "sealbright chain [options]"},
                    UsageCase{"AnOptionForAValue",
                              {"key", "--key-name", "--yes"},
                              "option '--key-name' needs a value (NAME)",
                              "sealbright key [options]"},
                    UsageCase{"AFlagWithAValue",
                              {"key", "--yes=no"},
                              "option '--yes' takes no value",
                              "sealbright key [options]"},
                    UsageCase{"AnOptionOfAnotherCommand",
                              {"version", "--common-name", "x"},
                              "option '--common-name' does not apply to 'version'",
                              "sealbright version [options]"},
                    UsageCase{"KeyNameForTheChain",
                              {"chain", "--key-name", "k"},
                              "option '--key-name' does not apply to 'chain'",
                              "sealbright chain [options]"},
                    UsageCase{"KeyTypeThatIsNone",
                              {"key", "--key-type", "dsa"},
                              "option '--key-type' takes rsa, p256, p384 or ed25519, not 'dsa'",
                              "sealbright key [options]"},
                    UsageCase{"NamesForAKey",
                              {"key", "--san", "localhost"},
                              "option '--san' does not apply to 'key'",
                              "sealbright key [options]"},
                    UsageCase{"TwoKindsOfConstraints",
                              {"sub", "--permit", ".test", "--permit-user-names"},
                              "options '--permit' and '--permit-user-names' exclude each other",
                              "sealbright sub [options]"},
                    UsageCase{"AnArgumentTooMany",
                              {"key", "extra"},
                              "unexpected argument 'extra'",
                              "sealbright key [options]"},
                    UsageCase{"TwoPasswordSources",
                              {"key", "--password-stdin", "--password-file", "p"},
                              "options '--password-file' and '--password-stdin' exclude each other",
                              "sealbright key [options]"},
                    UsageCase{"TwoIssuerPasswordSources",
                              {"sub", "--issuer-password-stdin", "--issuer-password-file", "p"},
                              "options '--issuer-password-file' and '--issuer-password-stdin' "
                              "exclude each other",
                              "sealbright sub [options]"},
                    UsageCase{"TwoPasswordsOnStandardInput",
                              {"user", "--password-stdin", "--issuer-password-stdin"},
                              "options '--password-stdin' and '--issuer-password-stdin' exclude "
                              "each other: standard input holds one password",
                              "sealbright user [options]"},
                    UsageCase{"TwoPinSources",
                              {"root", "--pin-stdin", "--pin-file", "p"},
                              "options '--pin-file' and '--pin-stdin' exclude each other",
                              "sealbright root [options]"},
                    UsageCase{"PinAndPasswordOnStandardInput",
                              {"chain", "--password-stdin", "--pin-stdin"},
                              "options '--password-stdin' and '--pin-stdin' exclude each other: "
                              "standard input holds one secret",
                              "sealbright chain [options]"},
                    UsageCase{"ATokenForTheUserCertificate",
                              {"user", "--token", "rootca"},
                              "option '--token' does not apply to 'user'",
                              "sealbright user [options]"},
                    UsageCase{"AModuleByItsName",
                              {"root", "--pkcs11-module", "libsofthsm2.so"},
                              "option '--pkcs11-module' takes an absolute path, not "
                              "'libsofthsm2.so'",
                              "sealbright root [options]"},
                    UsageCase{"AnIssuerPasswordForTheChain",
                              {"chain", "--issuer-password-file", "p"},
                              "option '--issuer-password-file' does not apply to 'chain'",
                              "sealbright chain [options]"},
                    UsageCase{"AnOptionBeforeTheCommand",
                              {"--yes", "chain"},
                              "the command comes first, before '--yes'",
                              "sealbright [key|root|sub|user|sign|chain|version|show-root|verify|"
                              "handshake|commands|export|trust|untrust|list|renew|revoke|crl|"
                              "import|ocsp] [options]"},
                    UsageCase{"VersionWithACommand",
                              {"--version", "chain"},
                              "'--version' takes no other argument",
                              "sealbright [key|root|sub|user|sign|chain|version|show-root|verify|"
                              "handshake|commands|export|trust|untrust|list|renew|revoke|crl|"
                              "import|ocsp] [options]"}),
    CaseName());

// ---- Refusals and failures ----------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void()> setUp;
    Arguments arguments;
    std::string err; // all of standard error; the files `kept` are left as they were
    std::vector<std::string> kept;
};

class Refusal : public testing::TestWithParam<RefusalCase> {
protected:
    ScopedWorkingFolder folder_;
};

// A refusal exits with status 1, prints nothing on standard output and prints exactly `err` on
// standard error.
TEST_P(Refusal, ExitsWithStatusOneAndTheMessage) {
    if (GetParam().setUp) {
        GetParam().setUp();
    }
    // Read after setUp and before the run, so each kept file is compared, byte for byte, with what
    // setUp left.
    std::vector<std::string> before;
    for (const std::string& file : GetParam().kept) {
        before.push_back(ReadFile(file));
    }
    const ProgramResult result = RunSealbright(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, GetParam().err);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(ReadFile(GetParam().kept[i]), before[i]) << GetParam().kept[i];
    }
}

// What follows a question that nobody can answer.
const std::string kNothingChanged =
    "Nothing was changed: there is no terminal to answer the question on (--yes answers yes).\n";

// Placeholder contents: the replace question comes before anything reads them.
void WriteOldRoot() {
    WriteFile("Certs/CA.key", "old key");
    WriteFile("Certs/CA.crt", "old certificate");
}

// A chain of the real OpenSSL program, made by the program itself.
void WriteChain() {
    // A real chain with a p256 key, so the authority names CA and sub_CA and their index files
    // exist for the cases that try to take them over.
    const ProgramResult made =
        RunSealbright({"chain", "--common-name", "www.lab.test", "--key-type", "p256", "--yes"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
}

// Without a terminal, a question is printed and then followed by kNothingChanged. Messages about
// reading options, files and folders carry the "sealbright: " prefix; the others do not.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Refusal,
    testing::Values(
        RefusalCase{"RootWithoutCommonName",
                    nullptr,
                    {"root"},
                    "provide at least a CommonName for the CA (--common-name)\n",
                    {}},
        RefusalCase{"SubWithoutCommonName",
                    nullptr,
                    {"sub"},
                    "provide at least a CommonName for the Sub CA (--common-name)\n",
                    {}},
        RefusalCase{"UserWithAnEmptyCommonName",
                    nullptr,
                    {"user", "--common-name="},
                    "provide at least a CommonName for the User Certificate (--common-name)\n",
                    {}},
        RefusalCase{"ChainWithoutCommonName",
                    nullptr,
                    {"chain"},
                    "provide at least a CommonName for the CA (--common-name)\n",
                    {}},
        RefusalCase{"ExistingRootWithoutYesAndNoTerminal",
                    WriteOldRoot,
                    {"root", "--common-name", "x"},
                    "Certs/CA.key and Certs/CA.crt exist. Replace them?\n" + kNothingChanged,
                    {"Certs/CA.key", "Certs/CA.crt"}},
        RefusalCase{"ExistingKeyWithoutYes",
                    [] { WriteFile("Certs/key.key", "old key"); },
                    {"key"},
                    "Certs/key.key exists. Replace it?\n" + kNothingChanged,
                    {"Certs/key.key"}},
        RefusalCase{"SmallRsaKeyWithoutYesAndNoTerminal",
                    nullptr,
                    {"key", "--key-size", "1024"},
                    "RSA keys below 2048 bits are refused by current TLS clients and libraries. "
                    "Generate it anyway?\n" +
                        kNothingChanged,
                    {}},
        RefusalCase{"UserNameOutsideTheNameConstraints",
                    nullptr,
                    {"chain", "--common-name", "www.lab.test", "--san", "www.example.org",
                     "--permit", ".test", "--yes"},
                    "www.example.org is outside the sub CA's name constraints.\n",
                    {}},
        // An authority's name is not taken by a user certificate or a key.
        RefusalCase{"UserCertificateOverTheRoot",
                    WriteChain,
                    {"user", "--user-name", "CA", "--common-name", "x.lab.test", "--key-type",
                     "p256", "--yes"},
                    "CA is the name of a certificate authority of the folder (Certs/CA.index.txt "
                    "is the record of what it issued), and a user certificate must not take its "
                    "place: choose another User Cert Name.\n",
                    {"Certs/CA.crt", "Certs/CA.key"}},
        RefusalCase{"KeyOverTheSubCA",
                    WriteChain,
                    {"key", "--key-name", "sub_CA", "--key-type", "p256", "--yes"},
                    "sub_CA is the name of a certificate authority of the folder "
                    "(Certs/sub_CA.index.txt is the record of what it issued), and a key must not "
                    "take its place: choose another Key Name.\n",
                    {"Certs/sub_CA.key"}},
        RefusalCase{"HostNameBelowAddressesAlone",
                    nullptr,
                    {"chain", "--common-name", "10.0.0.5", "--san", "www.google.com", "--permit",
                     "10.0.0.0/8", "--key-type", "p256", "--yes"},
                    "www.google.com is outside the sub CA's name constraints: they permit IP "
                    "addresses alone, and verifiers let a name of a kind they do not list pass "
                    "unchecked.\n",
                    {}},
        RefusalCase{"OptionsFileThatCannotBeRead",
                    [] { WriteFile("sealbright.ini", "[certificate]\nkey-type = dsa\n"); },
                    {"key"},
                    "sealbright: Line 2 of sealbright.ini: key-type is \"dsa\", not one of rsa, "
                    "p256, p384, ed25519\n",
                    {"sealbright.ini"}},
        // Over an existing chain, a name that is no name is refused before the first command:
        // the old root, sub CA and user certificate stay.
        RefusalCase{"ChainWithABadNameKeepsTheOldChain",
                    [] {
                        // Makes a real chain first. The second chain is refused for its bad name
                        // before any step runs, so all six files of the first chain stay as they
                        // were.
                        ASSERT_EQ(RunSealbright({"chain", "--common-name", "x.test", "--key-type",
                                                 "p256", "--yes"})
                                      .exitStatus,
                                  0);
                    },
                    {"chain", "--common-name", "x.test", "--san", "www..x.test", "--yes"},
                    "Line 1 of the subject alternative names is neither a host name, an IP "
                    "address nor an e-mail address: \"www..x.test\"\n",
                    {"Certs/CA.key", "Certs/CA.crt", "Certs/sub_CA.key", "Certs/sub_CA.crt",
                     "Certs/User.key", "Certs/User.crt"}},
        RefusalCase{"ConfigurationFileThatIsAFolder",
                    [] { fs::create_directory("openssl.cfg"); },
                    {"root", "--common-name", "x"},
                    "openssl.cfg is not a regular file.\n",
                    {}},
        RefusalCase{"PasswordTooLong",
                    [] { WritePrivateFile("password.txt", std::string(1100, 'p') + "\n"); },
                    {"key", "--password-file", "password.txt"},
                    "The Password must not be longer than 1023 bytes.\n",
                    {}},
        RefusalCase{"PasswordFileMissing",
                    nullptr,
                    {"key", "--password-file", "missing.txt"},
                    "sealbright: cannot open the password file missing.txt: No such file or "
                    "directory\n",
                    {}},
        RefusalCase{"PasswordFileOthersCanRead",
                    [] { WriteFile("shared.txt", "pass phrase\n"); },
                    {"key", "--password-file", "shared.txt"},
                    "sealbright: the password file shared.txt can be read by other users: make it "
                    "private with chmod 600 shared.txt\n",
                    {}},
        RefusalCase{"PasswordFileEmpty",
                    [] { WritePrivateFile("empty.txt", "\nsecond\n"); },
                    {"key", "--password-file", "empty.txt"},
                    "sealbright: no password in empty.txt: its first line is empty\n",
                    {}},
        RefusalCase{"FolderMissing",
                    nullptr,
                    {"version", "--folder", "nowhere"},
                    "sealbright: cannot change into the folder nowhere: No such file or "
                    "directory\n",
                    {}}),
    CaseName());

// Without a root, the sub CA step fails with status 1 and leaves no sub CA certificate behind.
TEST(CommandLineFailure, AFailedStepGivesStatusOne) {
    ScopedWorkingFolder folder;
    // No root to sign with.
    const ProgramResult result = RunSealbright(With({"sub", "--common-name", "Sub"}, kSmall));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(fs::exists("Certs/sub_CA.crt"));
}

// ---- The replace question on a terminal ---------------------------------------------------

struct AnswerCase {
    // `typed` is what goes to the terminal; `replaced` says whether the old key should be gone
    // afterwards.
    const char* name;
    std::string typed;
    bool replaced;
};

class ReplaceQuestionOnATerminal : public testing::TestWithParam<AnswerCase> {};

TEST_P(ReplaceQuestionOnATerminal, IsAskedAndAnswered) {
    // Needs a pseudo-terminal; without one the case is skipped, not failed.
    if (!TerminalsAvailable()) {
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    ScopedWorkingFolder folder;
    WriteFile("Certs/key.key", "old key");
    // On a terminal the prompt ends in "(y/N) ", unlike the no-terminal message of the refusals.
    const ProgramResult result = RunSealbright(With({"key"}, kSmall), {GetParam().typed, true});
    EXPECT_NE(result.err.find("Certs/key.key exists. Replace it? (y/N) "), std::string::npos)
        << result.err;
    EXPECT_EQ(result.exitStatus, GetParam().replaced ? 0 : 1);
    // Replaced means the contents differ from the placeholder; a "no" answer exits with status 1
    // and keeps it.
    EXPECT_EQ(ReadFile("Certs/key.key") != "old key", GetParam().replaced);
}

// Answers match without regard to case. A bare Enter takes the default of no, and \x04 ends input
// on the terminal, which also counts as no.
INSTANTIATE_TEST_SUITE_P(Answers, ReplaceQuestionOnATerminal,
                         testing::Values(AnswerCase{"Y", "y\n", true},
                                         AnswerCase{"YesInCapitals", "YES\n", true},
                                         AnswerCase{"JustEnter", "\n", false},
                                         AnswerCase{"No", "n\n", false},
                                         AnswerCase{"EndOfInput", "\x04", false}),
                         CaseName());

// ---- Help, version, the manual page -------------------------------------------------------

std::string Roff(const std::string& text) {
    // Escapes every '-' as "\-", so "--yes" is written "\-\-yes", the form the manual page's
    // source is searched for.
    std::string escaped;
    for (const char c : text) {
        escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return escaped;
}

TEST(CommandLineHelp, ProgramHelpNamesEveryCommand) {
    ScopedWorkingFolder folder;
    const ProgramResult result = RunSealbright({"--help"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // Each command must appear indented by two spaces and followed by a space, the way a help line
    // starts.
    for (const cli::CommandInfo& command : cli::Commands()) {
        EXPECT_NE(result.out.find(std::string("  ") + command.name + " "), std::string::npos)
            << command.name;
    }
}

TEST(CommandLineHelp, VersionIsTheProjects) {
    ScopedWorkingFolder folder;
    const ProgramResult result = RunSealbright({"--version"});
    EXPECT_EQ(result.exitStatus, 0);
    // The output is "sealbright", a space and the SEALBRIGHT_VERSION the build defines.
    EXPECT_EQ(result.out, "sealbright " SEALBRIGHT_VERSION "\n");
}

// Each command's help lists exactly the options it takes, and the manual page shows each
// command with its example and every option.
TEST(CommandLineHelp, EachCommandsHelpAndTheManualPage) {
    ScopedWorkingFolder folder;
    const std::string manual = ReadFile(SEALBRIGHT_MANUAL_PAGE);
    for (const cli::CommandInfo& command : cli::Commands()) {
        SCOPED_TRACE(command.name);
        // For each command: status 0, the usage line first, and the command's example somewhere in
        // the text.
        const ProgramResult result = RunSealbright({command.name, "--help"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.out.starts_with(std::string("Usage: sealbright ") + command.name +
                                           " [options]\n"))
            << result.out;
        EXPECT_NE(result.out.find(command.example), std::string::npos);
        for (const cli::OptionInfo& option : cli::Options()) {
            // An option name two commands use for different things (import's "--key FILE",
            // export's "--key") is the command's when one of its entries is.
            const bool takes = cli::FindOption(option.name, command.groups)->group & command.groups;
            // Listed exactly when taken: an option shown in the help of a command it does not
            // apply to fails the test as much as a missing one.
            EXPECT_EQ(result.out.find(std::string("  ") + option.name + " ") != std::string::npos,
                      takes)
                << option.name;
        }
        // Each command must have a bold ".B" line of its own in the manual page, and its example
        // must appear in escaped form.
        EXPECT_NE(manual.find(".B " + Roff(command.name) + "\n"), std::string::npos);
        EXPECT_NE(manual.find(Roff(command.example)), std::string::npos);
    }
    for (const cli::OptionInfo& option : cli::Options()) {
        EXPECT_NE(manual.find(Roff(option.name)), std::string::npos) << option.name;
    }
    // --version is checked on its own, next to the options of the table.
    EXPECT_NE(manual.find(Roff("--version")), std::string::npos);
}

// Every example block of the manual page is closed, and every option has one entry.
TEST(CommandLineHelp, TheManualPageIsWellFormed) {
    const std::string manual = ReadFile(SEALBRIGHT_MANUAL_PAGE);
    // Counts occurrences of `text`, searching again from one character after each hit.
    const auto count = [&](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = manual.find(text); at != std::string::npos;
             at = manual.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    // The page must have as many block starts as ends. Then each .EX must reach an .EE before the
    // next .EX, so no block stays open into the next one.
    EXPECT_EQ(count("\n.EX\n"), count("\n.EE\n"));
    for (std::size_t at = manual.find("\n.EX\n"); at != std::string::npos;
         at = manual.find("\n.EX\n", at + 1)) {
        const std::size_t end = manual.find("\n.EE\n", at);
        ASSERT_NE(end, std::string::npos);
        // When there is no further .EX, find returns npos, which is never below `end`, so the
        // check passes.
        EXPECT_EQ(manual.find("\n.EX\n", at + 1) < end, false) << manual.substr(at, 80);
    }
    for (const cli::OptionInfo& option : cli::Options()) {
        const std::string name = Roff(option.name);
        // One entry for each meaning of the name (import's "--key FILE", export's "--key").
        const auto meanings = static_cast<std::size_t>(std::count_if(
            cli::Options().begin(), cli::Options().end(), [&](const cli::OptionInfo& other) {
                return std::string_view(other.name) == option.name;
            }));
        // An entry is a ".TP" line followed by the name in bold, either alone (".B") or with an
        // argument (".BI name "). The count must not exceed the number of meanings.
        EXPECT_LE(count(".TP\n.B " + name + "\n") + count(".TP\n.BI " + name + " "), meanings)
            << option.name;
    }
}

// ---- No window system in command mode; the window without a command ------------------------

TEST(CommandLineProgram, LoadsNothingOfQt) {
    ScopedWorkingFolder folder;
    // ldd lists the libraries the program loads. libc in the list shows the listing is real, and
    // nothing in it may name Qt.
    const ProgramResult result = RunningProgram("/usr/bin/ldd", {SealbrightProgram()}).Finish();
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("libc.so"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Qt"), std::string::npos) << result.out;
}

// A display for the window, in name: the window programs of these tests are fakes.
const ProgramSettings kWithADisplay{.environment = {"DISPLAY=:99"}};

// A copy of the program in a folder of its own, with or without a window program beside it.
class WindowHandOver : public testing::Test {
protected:
    // A copy in the working folder with mode 0755, so it can run. No window program lies beside it
    // unless a test puts one there.
    void SetUp() override {
        fs::copy_file(SealbrightProgram(), "sealbright");
        fs::permissions("sealbright", static_cast<fs::perms>(0755));
    }
    ScopedWorkingFolder folder_{false};
};

TEST_F(WindowHandOver, WithoutACommandTheWindowProgramRunsWithTheSameArguments) {
    // This window program prints each argument in brackets and exits with status 7, so the output
    // and status show what was handed over.
    const FakeProgram window("sealbright-window", EveryCallRuns("printf '[%s]' \"$@\"\nexit 7"));
    // No arguments, an option the command line does not know, and Qt's own -platform pair with a
    // word that is no command: all must reach the window program unchanged.
    for (const Arguments& arguments : {Arguments{}, Arguments{"--desktop"},
                                       Arguments{"-platform", "offscreen", "not a command"}}) {
        const ProgramResult result =
            RunningProgram(folder_.Path() / "sealbright", arguments, kWithADisplay).Finish();
        std::string expected;
        for (const std::string& argument : arguments) {
            expected += "[" + argument + "]";
        }
        // Status 7 shows that the window program's status is passed on.
        EXPECT_EQ(result.exitStatus, 7);
        // With no arguments, the shell's printf still applies its format once, to an empty value,
        // so it prints "[]".
        EXPECT_EQ(result.out, arguments.empty() ? "[]" : expected);
        EXPECT_EQ(result.err, "");
    }
}

// Looked for beside the program, then where an install puts it relative to the program.
TEST_F(WindowHandOver, AMissingWindowProgramIsSaid) {
    // The install location, taken relative to the copy's folder and normalised the way the message
    // prints it. If a window program is there, the missing case cannot occur and the test skips.
    const fs::path installed = (folder_.Path() / SEALBRIGHT_INSTALLED_WINDOW).lexically_normal();
    if (fs::exists(installed)) {
        GTEST_SKIP() << "a window program lies at " << installed;
    }
    const ProgramResult result =
        RunningProgram(folder_.Path() / "sealbright", {}, kWithADisplay).Finish();
    EXPECT_EQ(result.exitStatus, 1);
    // The message names both places in the order they are searched: beside the program, then the
    // install location.
    EXPECT_EQ(result.err, "sealbright: the window program is missing: neither " +
                              (folder_.Path() / "sealbright-window").string() + " nor " +
                              installed.string() + " is there\n");
}

} // namespace
} // namespace sealbright::test
