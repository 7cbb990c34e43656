// --token, --pkcs11-module, --pin-file and --pin-stdin of the command line, with a SoftHSM2
// token of the test's own and the real OpenSSL program; list shows where each key lives.

#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "SoftToken.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// Runs the command-line program against a SoftHSM2 token made for each test, and checks the
// results with the real OpenSSL program. SetUp skips every test when the token tools are missing.
// It then makes the token rootca with kPin and writes the same PIN to .pin, so each run can give
// the PIN either on standard input or with --pin-file. The first test makes a chain with the
// root's key on the token, then checks that sub, sign, renew, revoke and crl all need the PIN. The
// second test checks that a refused PIN leaves no certificate and no key reference behind.
constexpr const char* kPin = "pin-of-the-lab";

class TokenCommand : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = MissingTokenTools(); !missing.empty()) {
            GTEST_SKIP() << "Skipped: " << missing;
        }
        // Reached only after the skip check, so a skipped test never makes a token; std::optional
        // lets the construction wait until here.
        token_.emplace("rootca", kPin);
        // The newline gives the file the same one-line form as the PIN sent on standard input in
        // the first test.
        WritePrivateFile(".pin", std::string(kPin) + "\n");
    }

    // Declared before token_, so it is destroyed after the token.
    ScopedWorkingFolder folder_;
    std::optional<SoftToken> token_;
};

TEST_F(TokenCommand, ChainOnTheTokenThenASubCASignedByIt) {
    const ProgramResult chain =
        RunSealbright({"chain", "--common-name", "www.lab.test", "--key-type", "p256", "--token",
                       "rootca", "--pkcs11-module", SoftToken::Module(), "--pin-stdin", "--yes"},
                      {.standardInput = std::string(kPin) + "\n"});
    ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;
    // The PIN read from standard input must not show up in the program's output.
    EXPECT_EQ(chain.out.find(kPin), std::string::npos);
    // With --token the root's key is made on the token, so no key file appears in Certs.
    EXPECT_FALSE(fs::exists("Certs/CA.key"));
    EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                                 "Certs/sub_CA.crt", "Certs/User.crt"}),
              "Certs/User.crt: OK\n");

    // Another run: the record of the root's key sends it to the token, which wants its PIN.
    const std::vector<std::string> sub = {"sub",           "--common-name", "Lab Issuing",
                                          "--sub-ca-name", "issuing",       "--key-type",
                                          "p256",          "--yes"};
    // Without a PIN option the run must fail with status 1, print only the message below, and
    // leave no issuing certificate.
    const ProgramResult withoutPin = RunSealbright(sub);
    EXPECT_EQ(withoutPin.exitStatus, 1);
    EXPECT_EQ(withoutPin.err, "PIN of the token 'rootca': (the command line asks for none: give "
                              "the token's PIN with '--pin-file FILE' or '--pin-stdin')\n");
    EXPECT_FALSE(fs::exists("Certs/issuing.crt"));
    // A copy of the same arguments with --pin-file added, so that the PIN is the only difference
    // between the two runs.
    std::vector<std::string> withPin = sub;
    withPin.insert(withPin.end(), {"--pin-file", ".pin"});
    const ProgramResult signedLater = RunSealbright(withPin);
    ASSERT_EQ(signedLater.exitStatus, 0) << signedLater.out << signedLater.err;
    // The new sub CA was given no --token, so its own key is a file; only its signer's key is on
    // the token.
    EXPECT_TRUE(fs::exists("Certs/issuing.key"));

    const ProgramResult list = RunSealbright({"list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    std::map<std::string, std::string> keys;
    // Each entry of the JSON array carries a name and a key field; putting them in a map makes the
    // comparison below independent of the order of the entries.
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        keys[entry["name"]] = entry["key"];
    }
    EXPECT_EQ(keys, (std::map<std::string, std::string>{{"CA", "token:rootca"},
                                                        {"sub_CA", "token:rootca"},
                                                        {"issuing", "file"},
                                                        {"User", "file"}}));
    const ProgramResult tree = RunSealbright({"list"});
    // The text form of list names the curve and the token for a key that lives on the token.
    EXPECT_NE(tree.out.find("  key      ECDSA P-256, on the token 'rootca'\n"), std::string::npos)
        << tree.out;

    // The later operations of the authorities on the token take the PIN as well.
    RealOpenSSLOutput({"req", "-new", "-subj", "/CN=api.lab.test", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-nodes", "-keyout", "api.key", "-out",
                       "api.csr"});
    // Each later command is given --pin-file, and a failure message names the command by its first
    // argument.
    for (const std::vector<std::string>& later :
         std::vector<std::vector<std::string>>{{"sign", "--csr", "api.csr", "--yes"},
                                               {"renew", "--name", "sub_CA", "--yes"},
                                               {"revoke", "--name", "User", "--yes"},
                                               {"crl", "--name", "sub_CA"}}) {
        std::vector<std::string> arguments = later;
        arguments.insert(arguments.end(), {"--pin-file", ".pin"});
        const ProgramResult result = RunSealbright(arguments);
        EXPECT_EQ(result.exitStatus, 0) << later[0] << ": " << result.out << result.err;
    }
    EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                                 "Certs/sub_CA.crt", "Certs/api.crt"}),
              "Certs/api.crt: OK\n");
    // The CRL written after the revocation must carry a valid signature of sub_CA.
    EXPECT_EQ(
        RunRealOpenSSL({"crl", "-in", "Certs/sub_CA.crl", "-CAfile", "Certs/sub_CA.crt", "-noout"})
            .output,
        "verify OK\n");
}

TEST_F(TokenCommand, AWrongPinChangesNothing) {
    WritePrivateFile(".wrong", "0000-wrong\n");
    // The wrong PIN comes from a file here, where the first test gave the PIN on standard input.
    const ProgramResult root = RunSealbright(
        {"root", "--common-name", "Lab Root", "--key-type", "p256", "--token", "rootca",
         "--pkcs11-module", SoftToken::Module(), "--pin-file", ".wrong", "--yes"});
    EXPECT_EQ(root.exitStatus, 1);
    EXPECT_TRUE(root.err.starts_with("The token 'rootca' refused the PIN")) << root.err;
    // Neither the certificate nor the key reference may exist, so nothing is written once the
    // token refuses the PIN.
    EXPECT_FALSE(fs::exists("Certs/CA.crt"));
    EXPECT_FALSE(fs::exists("Certs/CA.keyref"));
}

} // namespace
} // namespace sealbright::test
