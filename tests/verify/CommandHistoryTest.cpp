// The recorded commands as a shell script: run by bash in an empty folder with the password on
// its standard input, it makes a chain that verifies, and the password is never in it.

#include "plan/CommandHistory.h"

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestChains.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/ReadError.h"
#include "base/ShellQuote.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"
#include "plan/CommandHistory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace sealbright::test {
namespace {

TEST(CommandHistoryTest, ScriptOfAPasswordProtectedChainMakesAChainThatVerifies) {
    const std::string password = "it's a \"secret\" $HOME `id`";
    std::string script;
    {
        const ScopedWorkingFolder original;
        MakeChainWithOperations(DefaultChainParameters(password));
        script = CommandsScript();
    }
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.find("secret"), std::string::npos) << script;
    EXPECT_NE(script.find("read -rs"), std::string::npos) << script;
    EXPECT_NE(script.find("cat > openssl.cfg <<'"), std::string::npos) << script;
    EXPECT_NE(script.find("env -i 'RANDFILE=./.rnd' 'OPENSSL_CONF=./openssl.cfg'"),
              std::string::npos)
        << script;

    const ScopedWorkingFolder scripts(false);
    const std::filesystem::path file = scripts.Path() / "chain.sh";
    WriteFile(file, script);
    const ScopedWorkingFolder empty(false);
    const RunResult run = RunAndCapture({{"/bin/bash", file.string()}, password + "\n"});
    ASSERT_TRUE(run.Succeeded()) << DescribeEnding(run) << "\n" << run.output;

    EXPECT_TRUE(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt",
                                   "-untrusted", "Certs/sub_CA.crt", "Certs/User.crt"})
                    .ends_with(": OK\n"));
    for (const char* key : {"Certs/CA.key", "Certs/sub_CA.key", "Certs/User.key"}) {
        EXPECT_NE(ReadFile(key).find("ENCRYPTED"), std::string::npos) << key;
        EXPECT_TRUE(
            RunRealOpenSSL({"pkey", "-in", key, "-noout", "-passin", "stdin"}, password + "\n")
                .Succeeded())
            << key;
    }
    // Only the chain's files are left: the temporary names have been put in place.
    EXPECT_EQ(CertificateFolderEntries(),
              (std::vector<std::string>{"CA.crt", "CA.index.txt", "CA.index.txt.attr", "CA.key",
                                        "User.crt", "User.key", "sub_CA.crt", "sub_CA.index.txt",
                                        "sub_CA.index.txt.attr", "sub_CA.key"}));
}

struct IssuerPasswordCase {
    const char* name;
    std::string keyPassword; // the new key's; empty: none
    std::string typed;       // the script's standard input
};

class ScriptWithTheIssuersPassword : public testing::TestWithParam<IssuerPasswordCase> {};

// A user certificate signed by a sub CA whose key has a password of its own: the script reads
// that password into a variable of its own, after the key password, and signs as the operation
// did, in a folder that holds the sub CA.
TEST_P(ScriptWithTheIssuersPassword, SignsAgainWithIt) {
    const std::string issuerPassword = "the sub CA's \"secret\"";
    const std::string& keyPassword = GetParam().keyPassword;
    std::string script;
    const ScopedWorkingFolder scripts(false);
    {
        const ScopedWorkingFolder original;
        CertParameters chain = DefaultChainParameters(issuerPassword);
        chain.Options.Key = KeyType::EcdsaP256;
        MakeChainWithOperations(chain);
        for (const char* file : {"sub_CA.crt", "sub_CA.key", "CA.crt"}) {
            std::filesystem::copy_file(std::filesystem::path("Certs") / file,
                                       scripts.Path() / file);
        }
        std::filesystem::remove("sealbright-commands.log");
        CertParameters parameters = DefaultChainParameters(keyPassword);
        parameters.Options.Key = KeyType::EcdsaP256;
        parameters.IssuerPasswd = issuerPassword;
        parameters.UserName = "www";
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(GenerateUserCert(parameters, log, dialogs).succeeded) << log.Text();
        script = CommandsScript();
    }
    EXPECT_EQ(script.find("secret"), std::string::npos) << script;
    EXPECT_NE(script.find("read -rsp 'Issuer key password: ' SEALBRIGHT_ISSUER_PASSWORD"),
              std::string::npos)
        << script;
    EXPECT_EQ(script.find("read -rsp 'Key password: '") != std::string::npos, !keyPassword.empty());
    WriteFile(scripts.Path() / "user.sh", script);

    const ScopedWorkingFolder replay;
    for (const char* file : {"sub_CA.crt", "sub_CA.key", "CA.crt"}) {
        std::filesystem::copy_file(scripts.Path() / file, std::filesystem::path("Certs") / file);
    }
    const RunResult run =
        RunAndCapture({{"/bin/bash", (scripts.Path() / "user.sh").string()}, GetParam().typed});
    ASSERT_TRUE(run.Succeeded()) << DescribeEnding(run) << "\n" << run.output;
    EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                                 "Certs/sub_CA.crt", "Certs/www.crt"}),
              "Certs/www.crt: OK\n");
    EXPECT_TRUE(RunRealOpenSSL({"pkey", "-in", "Certs/www.key", "-noout", "-passin", "stdin"},
                               keyPassword + "\n")
                    .Succeeded());
}

using sealbright::test::PrintTo;
INSTANTIATE_TEST_SUITE_P(
    Passwords, ScriptWithTheIssuersPassword,
    testing::Values(IssuerPasswordCase{"AndAKeyPassword", "the server's",
                                       "the server's\nthe sub CA's \"secret\"\n"},
                    IssuerPasswordCase{"AndNoKeyPassword", "", "the sub CA's \"secret\"\n"}),
    CaseName());

TEST(CommandHistoryTest, OperationsThatFailRecordNothing) {
    const ScopedWorkingFolder folder;
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(GenerateSubCA(DefaultChainParameters(), log, dialogs).succeeded);
    EXPECT_EQ(CommandsScript(), "");
    TextLog shown;
    EXPECT_FALSE(ShowCommandsOperation(shown).succeeded);
    EXPECT_EQ(shown.Text(), "No commands recorded in this folder yet");
}

// The script says which OpenSSL program it runs and stops with a message where it is missing:
// here, the working folder's own, which an empty folder lacks.
TEST(CommandHistoryTest, StopsWithAMessageWhereItsOpenSSLProgramIsMissing) {
    std::string script;
    {
        const ScopedWorkingFolder original;
        FakeOpenSSL fake; // "./openssl", which hands every call to the real program
        CertParameters parameters = DefaultChainParameters();
        parameters.Options.Key = KeyType::EcdsaP256;
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(GenerateRootCA(parameters, log, dialogs).succeeded) << log.Text();
        script = CommandsScript();
    }
    EXPECT_NE(script.find("# Runs the OpenSSL program ./openssl (the working folder's own).\n"),
              std::string::npos)
        << script;
    const ScopedWorkingFolder scripts(false);
    WriteFile(scripts.Path() / "root.sh", script);
    const ScopedWorkingFolder empty(false);
    const RunResult run =
        RunAndCapture({{"/bin/bash", (scripts.Path() / "root.sh").string()}, std::nullopt});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "The OpenSSL program ./openssl is missing here: copy the one of the "
                          "folder these commands ran in here first.\n");
    EXPECT_FALSE(std::filesystem::exists("Certs"));
}

// The record is read and written only as a regular file: a FIFO is refused at once (it would
// wait for a writer for good), a link is not followed (it would print another file).
TEST(CommandHistoryTest, IsNoFifoAndNoLink) {
    const ScopedWorkingFolder folder;
    WriteFile("elsewhere.txt", "not a script\n");
    for (const bool fifo : {true, false}) {
        std::filesystem::remove(kCommandHistoryFile);
        if (fifo) {
            ASSERT_EQ(::mkfifo(kCommandHistoryFile, 0600), 0);
        } else {
            std::filesystem::create_symlink("elsewhere.txt", kCommandHistoryFile);
        }
        try {
            CommandsScript();
            ADD_FAILURE() << "read";
        } catch (const ReadError& error) {
            EXPECT_EQ(std::string(error.what()),
                      fifo ? "sealbright-commands.log is not a regular file"
                           : "sealbright-commands.log is a link: Sealbright reads only a regular "
                             "file there");
        }
        // An operation that succeeds says that its commands could not be recorded.
        TextLog log;
        ScriptedDialogs dialogs;
        CertParameters parameters = DefaultChainParameters();
        parameters.Options.Key = KeyType::EcdsaP256;
        ASSERT_TRUE(GenerateKey(parameters, log, dialogs).succeeded) << log.Text();
        EXPECT_TRUE(log.Text().ends_with("Failed to record the commands: "
                                         "sealbright-commands.log " +
                                         std::string(fifo ? "is not a regular file\n"
                                                          : "is a link: Sealbright reads only a "
                                                            "regular file there\n")))
            << log.Text();
        EXPECT_EQ(ReadFile("elsewhere.txt"), "not a script\n");
    }
}

class ShellQuoteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShellQuoteTest, ReachesTheProgramAsTyped) {
    const RunResult run =
        RunAndCapture({{"/bin/bash", "-c", "printf %s " + ShellQuote(GetParam())}, std::nullopt});
    ASSERT_TRUE(run.Succeeded()) << run.output;
    EXPECT_EQ(run.output, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Texts, ShellQuoteTest,
                         ::testing::Values("", "plain", "it's", "''", "a b\tc", "$HOME `id` $(id)",
                                           "\"quoted\" \\ back", "line\nfeed", "-n", "ü*?[a]"));

} // namespace
} // namespace sealbright::test
