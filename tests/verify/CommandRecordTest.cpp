// The recorded commands as a shell script: run by bash in an empty folder with the password on
// its standard input, it makes a chain that verifies, and the password is never in it.

#include "CommandRecord.h"
#include "ChainOperations.h"
#include "OperationsTestSupport.h"
#include "TestChains.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sealbright::test {
namespace {

TEST(CommandRecordTest, ScriptOfAPasswordProtectedChainMakesAChainThatVerifies) {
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
              (std::vector<std::string>{"CA.crt", "CA.key", "User.crt", "User.key", "sub_CA.crt",
                                        "sub_CA.key"}));
}

TEST(CommandRecordTest, OperationsThatFailRecordNothing) {
    const ScopedWorkingFolder folder;
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(GenerateSubCA(DefaultChainParameters(), log, dialogs).succeeded);
    EXPECT_EQ(CommandsScript(), "");
    TextLog shown;
    EXPECT_FALSE(ShowCommandsOperation(shown).succeeded);
    EXPECT_EQ(shown.Text(), "No commands recorded in this folder yet");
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
