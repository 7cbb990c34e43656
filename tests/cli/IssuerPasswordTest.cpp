// The issuer's key with a password of its own, "user" below a sub CA and "sub" below a root: the
// issuer's key has another password than the new key, or the new key has none, through
// --issuer-password-file and --issuer-password-stdin, with the real OpenSSL program; and, with a
// fake ./openssl that records how it was run, neither password in an argument vector or in the
// command history.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "base/CancelToken.h"
#include "cli/ConsoleDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// The issuer's password. Most cases encrypt the chain's keys with it, so the new key failing to
// open with it shows that the new key did not take the issuer's password.
constexpr const char* kIssuerPassword = "issuer pass phrase";
// The new key's password. It differs from kIssuerPassword so each test can tell which password
// reached which key.
constexpr const char* kKeyPassword = "server pass phrase";

// The chain, its keys encrypted with `password` (none when empty), and the password files.
void MakeChain(const std::string& password) {
    // These three files are written whatever `password` is, because the cases refer to them by
    // name: issuer.txt and key.txt hold the two passwords, and wrong.txt holds one that opens
    // nothing.
    WritePrivateFile("issuer.txt", std::string(kIssuerPassword) + "\n");
    WritePrivateFile("key.txt", std::string(kKeyPassword) + "\n");
    WritePrivateFile("wrong.txt", "not the issuer's\n");
    Arguments arguments = {"chain", "--common-name", "lab.test", "--key-type", "p256", "--yes"};
    // With an empty password no --password-file is given, so the chain's keys stay unencrypted;
    // the case IssuerWithoutPasswordUnderAnEncryptedKey depends on this.
    if (!password.empty()) {
        WritePrivateFile("chain.txt", password + "\n");
        arguments.insert(arguments.end(), {"--password-file", "chain.txt"});
    }
    const ProgramResult result = RunSealbright(arguments);
    // An ASSERT in a helper returns only from the helper, so a failed chain does not stop the
    // calling test, which then fails on the files it expects.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
}

// Every file under the working folder and what it holds.
std::map<std::string, std::string> Files() {
    // Keys are paths such as "./Certs/CA.crt". Two snapshots compare equal only when they hold the
    // same paths with the same contents, so any file added, removed or rewritten shows up.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = ReadFile(entry.path());
        }
    }
    return files;
}

// Gives `password` to `openssl pkey` on standard input and reports whether the key could be read.
// The test calls it with an empty password for new keys that have none, and the check for the
// "ENCRYPTED PRIVATE KEY" label tells the two kinds apart.
bool KeyOpensWith(const std::string& key, const std::string& password) {
    return RunRealOpenSSL({"pkey", "-in", key, "-passin", "stdin", "-noout"}, password + "\n")
        .Succeeded();
}

const Arguments kUser = {"user", "--common-name", "www.lab.test", "--user-name",
                         "www",  "--key-type",    "p256"};
// A second sub CA, "www", signed by the root.
const Arguments kSub = {"sub",        "--common-name", "Lab Issuing CA", "--sub-ca-name", "www",
                        "--key-type", "p256"};

// One successful signing: which chain to build, the password options and standard input to add,
// and the password the new key must end up with.
struct IssuerCase {
    const char* name;
    std::string chainPassword; // the chain's keys; empty: none
    Arguments options;
    // Given to the program as its standard input. With --issuer-password-stdin only the first line
    // is the password, as the case with "not this line" shows.
    std::string standardInput;
    std::string newKeyPassword; // what the new key opens with; empty: none
    bool sub = false;           // sub below the root, else user below the sub CA
};

class IssuerPassword : public testing::TestWithParam<IssuerCase> {
protected:
    ScopedWorkingFolder folder_{false};
};

TEST_P(IssuerPassword, SignsAndTheNewKeyKeepsItsOwn) {
    MakeChain(GetParam().chainPassword);
    // The shared kSub or kUser vector is copied before the case's options are appended, so no case
    // changes it for the next one.
    Arguments arguments = GetParam().sub ? kSub : kUser;
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramResult result = RunSealbright(arguments, {GetParam().standardInput});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Success must also print nothing on standard error.
    EXPECT_EQ(result.err, "");
    // The root is trusted through -CAfile. A leaf also needs the sub CA as an untrusted
    // intermediate, but a new sub CA is signed by the root directly and needs none.
    Arguments verify = {"verify", "-x509_strict", "-CAfile", "Certs/CA.crt"};
    if (!GetParam().sub) {
        verify.insert(verify.end(), {"-untrusted", "Certs/sub_CA.crt"});
    }
    verify.emplace_back("Certs/www.crt");
    EXPECT_EQ(RealOpenSSLOutput(verify), "Certs/www.crt: OK\n");
    const std::string& password = GetParam().newKeyPassword;
    EXPECT_TRUE(KeyOpensWith("Certs/www.key", password));
    // The PEM label is present exactly when a password is expected. For example,
    // FileForANewKeyWithoutPassword has an empty password, so the label must be absent.
    EXPECT_EQ(ReadFile("Certs/www.key").find("ENCRYPTED PRIVATE KEY") != std::string::npos,
              !password.empty());
    // Every case with a password gives kKeyPassword, so the issuer's password must not also open
    // the new key.
    if (!password.empty()) {
        EXPECT_FALSE(KeyOpensWith("Certs/www.key", kIssuerPassword));
    }
}

using sealbright::test::PrintTo;
// Eight cases cover the issuer password from a file or from standard input, the new key's password
// from a file, from standard input or not at all, a sub CA below the root, and an unencrypted
// chain with an encrypted new key.
INSTANTIATE_TEST_SUITE_P(
    Sources, IssuerPassword,
    testing::Values(IssuerCase{"FileUnderAnotherKeyPassword",
                               kIssuerPassword,
                               {"--password-file", "key.txt", "--issuer-password-file",
                                "issuer.txt"},
                               "",
                               kKeyPassword},
                    IssuerCase{"StandardInputUnderAnotherKeyPassword",
                               kIssuerPassword,
                               {"--password-file", "key.txt", "--issuer-password-stdin"},
                               std::string(kIssuerPassword) + "\nnot this line\n",
                               kKeyPassword},
                    IssuerCase{"KeyPasswordOnStandardInputIssuersInAFile",
                               kIssuerPassword,
                               {"--password-stdin", "--issuer-password-file", "issuer.txt"},
                               std::string(kKeyPassword) + "\n",
                               kKeyPassword},
                    IssuerCase{"FileForANewKeyWithoutPassword",
                               kIssuerPassword,
                               {"--issuer-password-file", "issuer.txt"},
                               "",
                               ""},
                    IssuerCase{"StandardInputForANewKeyWithoutPassword",
                               kIssuerPassword,
                               {"--issuer-password-stdin"},
                               std::string(kIssuerPassword) + "\n",
                               ""},
                    IssuerCase{"SubCAUnderAnotherKeyPassword",
                               kIssuerPassword,
                               {"--password-file", "key.txt", "--issuer-password-stdin"},
                               std::string(kIssuerPassword) + "\n",
                               kKeyPassword,
                               true},
                    IssuerCase{"SubCAWithoutPasswordUnderAnEncryptedRoot",
                               kIssuerPassword,
                               {"--issuer-password-file", "issuer.txt"},
                               "",
                               "",
                               true},
                    IssuerCase{"IssuerWithoutPasswordUnderAnEncryptedKey",
                               "",
                               {"--password-file", "key.txt"},
                               "",
                               kKeyPassword}),
    CaseName());

// One refusal: the options added to kUser, the standard input, and the exact text expected on
// standard error.
struct RefusedCase {
    const char* name;
    Arguments options;
    std::string standardInput;
    std::string message; // on standard error
};

class IssuerPasswordRefused : public testing::TestWithParam<RefusedCase> {
protected:
    ScopedWorkingFolder folder_{false};
};

// Every refusal must exit with 1, print its message, and leave every file in the folder byte for
// byte as before.
TEST_P(IssuerPasswordRefused, FailsAndLeavesEveryFileAsItWas) {
    MakeChain(kIssuerPassword);
    // Written with WriteFile rather than WritePrivateFile, so FileOthersCanRead sees a file that
    // others can read. It is written before the snapshot, so it belongs to `before`.
    WriteFile("shared.txt", std::string(kIssuerPassword) + "\n");
    const std::map<std::string, std::string> before = Files();
    Arguments arguments = kUser;
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramResult result = RunSealbright(arguments, {GetParam().standardInput});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, GetParam().message);
    EXPECT_EQ(Files(), before);
}

// The refusals cover a wrong issuer password from a file or standard input, the key password used
// alone, a password file others can read, and an empty first line on standard input.
INSTANTIATE_TEST_SUITE_P(
    Passwords, IssuerPasswordRefused,
    testing::Values(
        RefusedCase{"WrongInAFile",
                    {"--password-file", "key.txt", "--issuer-password-file", "wrong.txt"},
                    "",
                    "Certs/sub_CA.key cannot be read with this password\n"},
        RefusedCase{"WrongOnStandardInput",
                    {"--issuer-password-stdin"},
                    "wrong\n",
                    "Certs/sub_CA.key cannot be read with this password\n"},
        // Without the option, the key password opens the issuer's key, as before.
        RefusedCase{"KeyPasswordAlone",
                    {"--password-file", "key.txt"},
                    "",
                    "Certs/sub_CA.key cannot be read with this password\n"},
        RefusedCase{"FileOthersCanRead",
                    {"--issuer-password-file", "shared.txt"},
                    "",
                    "sealbright: the password file shared.txt can be read by other users: make it "
                    "private with chmod 600 shared.txt\n"},
        RefusedCase{"EmptyStandardInput",
                    {"--issuer-password-stdin"},
                    "\n",
                    "sealbright: no password in standard input: its first line is empty\n"}),
    CaseName());

// The key password and the issuer's each reach OpenSSL on standard input alone, for the commands
// that read them, and the command history holds neither.
TEST(IssuerPasswordPath, ReachesOpenSSLOnStandardInputOnly) {
    const ScopedWorkingFolder folder(false);
    MakeChain(kIssuerPassword);
    // The fake is set up after MakeChain has built the chain, so the four calls counted below
    // belong to the user command alone.
    const FakeOpenSSL openssl;
    Arguments arguments = kUser;
    arguments.insert(arguments.end(), {"--password-file", "key.txt", "--issuer-password-stdin"});
    const ProgramResult result = RunSealbright(arguments, {std::string(kIssuerPassword) + "\n"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    const std::vector<RecordedCall> calls = openssl.Calls();
    // Exactly four calls, in the order the index checks below rely on.
    ASSERT_EQ(calls.size(), 4u);
    for (const RecordedCall& call : calls) {
        for (const std::string& argument : call.arguments) {
            // Neither password may appear in any argument, even as part of a longer string.
            EXPECT_EQ(argument.find(kIssuerPassword), std::string::npos) << argument;
            EXPECT_EQ(argument.find(kKeyPassword), std::string::npos) << argument;
        }
    }
    // genpkey and req read the new key's password; x509 -CAkey and the issuer's record (ca
    // -keyfile) the issuer's.
    EXPECT_EQ(calls[0].standardInput, std::string(kKeyPassword) + "\n");
    EXPECT_EQ(calls[1].standardInput, std::string(kKeyPassword) + "\n");
    // Index 1 holds the OpenSSL subcommand, so this also checks that the issuer's password goes to
    // x509 and then to ca.
    EXPECT_EQ(calls[2].arguments[1], "x509");
    EXPECT_EQ(calls[2].standardInput, std::string(kIssuerPassword) + "\n");
    EXPECT_EQ(calls[3].arguments[1], "ca");
    EXPECT_EQ(calls[3].standardInput, std::string(kIssuerPassword) + "\n");

    // The command history in the working folder must not hold either password.
    const std::string record = ReadFile("sealbright-commands.log");
    EXPECT_EQ(record.find(kIssuerPassword), std::string::npos);
    EXPECT_EQ(record.find(kKeyPassword), std::string::npos);
    // The history refers to the issuer's password through this variable piped into the command,
    // rather than through its value.
    EXPECT_NE(record.find("\"$SEALBRIGHT_ISSUER_PASSWORD\" | "), std::string::npos) << record;
}

// The console asks for no password, even with --yes: it says which option gives it and cancels.
TEST(ConsolePasswordQuestion, IsRefusedWithTheOptionsThatGiveIt) {
    // A pipe captures what the dialog writes so the test can read it back.
    int errors[2] = {-1, -1};
    ASSERT_EQ(::pipe(errors), 0);
    const CancelToken cancel;
    // The pipe's write end is passed as the descriptor the dialog writes its text to, which is
    // read back below.
    cli::ConsoleDialogs dialogs(true, cancel, 0, errors[1]);
    // std::nullopt is how the dialog refuses, here in place of a password.
    EXPECT_EQ(dialogs.AskPassword("Password of Certs/sub_CA.key:"), std::nullopt);
    ::close(errors[1]);
    std::string said;
    char buffer[512];
    // Reads in chunks of up to 512 bytes until read returns 0 at end of file, or -1 on error.
    for (ssize_t count = 0; (count = ::read(errors[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(errors[0]);
    // The refusal repeats the prompt and names both issuer-password options.
    EXPECT_EQ(said, "Password of Certs/sub_CA.key: (the command line asks for none: give the "
                    "issuer's password with '--issuer-password-file FILE' or "
                    "'--issuer-password-stdin')\n");
}

} // namespace
} // namespace sealbright::test
