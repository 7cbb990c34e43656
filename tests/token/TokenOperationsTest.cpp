// The operations after the chain with the keys of both authorities on a token (SoftHSM2 in a
// temporary folder): a request signed, a certificate revoked and the CRL published, a leaf and
// the authorities renewed, each through the OpenSSL program's PKCS #11 engine with the PIN on
// standard input, never with a key file; a wrong PIN found before anything is changed.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "SoftToken.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "operations/ChainOperations.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "operations/SignRequestOperation.h"
#include "token/KeyPlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace sealbright::test {
namespace {

using test::PrintTo;
namespace fs = std::filesystem;

constexpr const char* kPin = "pin-4711-of-the-token";

// What `openssl verify -x509_strict` says of `certificate` under the root, with the sub CA.
std::string Verified(const std::string& certificate) {
    return RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                              "Certs/sub_CA.crt", certificate});
}

// A P-256 request made elsewhere, with its key, for `commonName`.
void MakeRequest(const std::string& file, const std::string& commonName) {
    WriteFile("elsewhere.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nO = "
                               "Elsewhere\nCN = " +
                                   commonName + "\n");
    RealOpenSSLOutput({"req", "-new", "-config", "elsewhere.cnf", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-nodes", "-keyout", "elsewhere.key", "-out",
                       file});
}

// P-256 keys, the authorities on the token, its PIN given.
CertParameters OnToken(std::string pin = kPin) {
    CertParameters parameters = TestParameters();
    parameters.CommonName = "www.lab.test";
    parameters.ValidityCA = "397";
    parameters.Options.Key = KeyType::EcdsaP256;
    parameters.Options.Token = "rootca";
    // Named, so that no module of the machine's is loaded.
    parameters.Options.Pkcs11Module = SoftToken::Module();
    parameters.TokenPin = std::move(pin);
    return parameters;
}

// One operation with an authority's key on the token, and what must hold after it.
struct TokenOperation {
    std::string name;
    std::function<OperationOutcome(const CertParameters&, OperationLog&, UserDialogs&)> run;
    std::function<void()> check;
};

class TokenOperationsTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = MissingTokenTools(); !missing.empty()) {
            GTEST_SKIP() << "Skipped: " << missing;
        }
        token_.emplace("rootca", kPin);
        // The root and the sub CA on the token, the user certificate's key in a file.
        ASSERT_TRUE(GenerateChain(OnToken(), {}, log_, dialogs_).succeeded) << log_.Text();
        MakeRequest("www.csr", "www.lab.test");
        MakeRequest("casrv.csr", "Lab CA Server");
        log_ = {};
    }

    ScopedWorkingFolder folder_;
    std::optional<SoftToken> token_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

class TokenOperationTest : public TokenOperationsTest,
                           public testing::WithParamInterface<TokenOperation> {};

TEST_P(TokenOperationTest, SignsWithTheTokensKeyThePinOnStandardInput) {
    const TokenOperation& operation = GetParam();
    const FakeOpenSSL openssl;
    ASSERT_TRUE(operation.run(OnToken(), log_, dialogs_).succeeded)
        << log_.Text() << testing::PrintToString(dialogs_.messages);
    operation.check();

    // No key file of an authority: its key stayed on the token.
    EXPECT_FALSE(fs::exists("Certs/CA.key"));
    EXPECT_FALSE(fs::exists("Certs/sub_CA.key"));
    int engineCalls = 0;
    for (const RecordedCall& call : openssl.Calls()) {
        for (const std::string& argument : call.arguments) {
            EXPECT_EQ(argument.find(kPin), std::string::npos) << argument;
            // A key file of an authority is never given, nor a password for one.
            EXPECT_NE(argument, "Certs/CA.key");
            EXPECT_NE(argument, "Certs/sub_CA.key");
        }
        if (std::find(call.arguments.begin(), call.arguments.end(), "pkcs11") !=
            call.arguments.end()) {
            ++engineCalls;
            EXPECT_EQ(call.standardInput, std::string(kPin) + "\n");
        }
    }
    EXPECT_GT(engineCalls, 0);
    EXPECT_EQ(log_.Text().find(kPin), std::string::npos);
}

TEST_P(TokenOperationTest, RefusesAWrongPinAndChangesNothing) {
    const FolderState before = StateOfFolder();
    OperationOutcome outcome;
    try {
        outcome = GetParam().run(OnToken("1234-wrong"), log_, dialogs_);
    } catch (const InputError& error) {
        // As the window and the command line show it.
        dialogs_.ShowMessage(error.what());
    }
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_EQ(dialogs_.messages.size(), 1u) << log_.Text();
    EXPECT_TRUE(dialogs_.messages[0].starts_with("The token 'rootca' refused the PIN"))
        << dialogs_.messages[0];
    EXPECT_EQ(StateOfFolder(), before);
}

SignRequestChoice RequestChoice(const std::string& request, bool subCA) {
    SignRequestChoice choice;
    choice.request = request;
    choice.subCA = subCA;
    return choice;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TokenOperationTest,
    testing::Values(
        TokenOperation{
            "SignLeafRequest",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                return SignRequest(parameters, RequestChoice("www.csr", false), log, dialogs);
            },
            [] { EXPECT_EQ(Verified("Certs/www.crt"), "Certs/www.crt: OK\n"); }},
        TokenOperation{
            "SignSubCARequestByTheRoot",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                return SignRequest(parameters, RequestChoice("casrv.csr", true), log, dialogs);
            },
            [] {
                EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt",
                                             "Certs/casrv.crt"}),
                          "Certs/casrv.crt: OK\n");
            }},
        TokenOperation{
            "RevokeThenPublishTheCrl",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                const OperationOutcome revoked =
                    RevokeCertificate(parameters, "User", "keyCompromise", log, dialogs);
                return revoked.succeeded ? PublishCrl(parameters, "sub_CA", "30", log, dialogs)
                                         : revoked;
            },
            [] {
                EXPECT_EQ(RunRealOpenSSL({"crl", "-in", "Certs/sub_CA.crl", "-CAfile",
                                          "Certs/sub_CA.crt", "-noout"})
                              .output,
                          "verify OK\n");
                const RunResult checked = RunRealOpenSSL(
                    {"verify", "-crl_check", "-CAfile", "Certs/CA.crt", "-untrusted",
                     "Certs/sub_CA.crt", "-CRLfile", "Certs/sub_CA.crl", "Certs/User.crt"});
                EXPECT_NE(checked.output.find("certificate revoked"), std::string::npos)
                    << checked.output;
            }},
        TokenOperation{
            "RenewTheLeaf",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                return RenewCertificate(parameters, {"User", "", false}, log, dialogs);
            },
            [] { EXPECT_EQ(Verified("Certs/User.crt"), "Certs/User.crt: OK\n"); }},
        TokenOperation{
            "RenewTheSubCA",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                return RenewCertificate(parameters, {"sub_CA", "", false}, log, dialogs);
            },
            [] {
                // The same key: the leaves it signed stay valid under the new one.
                EXPECT_EQ(Verified("Certs/User.crt"), "Certs/User.crt: OK\n");
                EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt",
                                             "Certs/sub_CA.crt"}),
                          "Certs/sub_CA.crt: OK\n");
            }},
        TokenOperation{
            "RenewTheRoot",
            [](const CertParameters& parameters, OperationLog& log, UserDialogs& dialogs) {
                return RenewCertificate(parameters, {"CA", "", false}, log, dialogs);
            },
            [] { EXPECT_EQ(Verified("Certs/User.crt"), "Certs/User.crt: OK\n"); }}),
    CaseName());

TEST_F(TokenOperationsTest, RefusesANewKeyForAnAuthorityOnTheToken) {
    const FolderState before = StateOfFolder();
    EXPECT_FALSE(RenewCertificate(OnToken(), {"sub_CA", "", true}, log_, dialogs_).succeeded)
        << "renewed with a new key";
    ASSERT_FALSE(dialogs_.messages.empty()) << log_.Text();
    EXPECT_EQ(dialogs_.messages.back(), "Certs/sub_CA.crt has its key on the token 'rootca', and a "
                                        "renewal keeps that key: renew it without a new key.");
    EXPECT_EQ(StateOfFolder(), before);
}

// An authority whose key is on the token keeps its name: a request signed as a leaf or as a sub CA
// of another key, and a user certificate, are refused under it with every file as it was.
TEST_F(TokenOperationsTest, AnAuthoritysNameIsNotTaken) {
    const FolderState before = StateOfFolder();
    const std::pair<std::string, std::function<void()>> attempts[] = {
        {"CA is the name of a certificate authority of the folder (Certs/CA.keyref says where its "
         "key lives), and the certificate of the request www.csr must not take its place",
         [&] {
             SignRequestChoice choice = RequestChoice("www.csr", false);
             choice.name = "CA";
             SignRequest(OnToken(), choice, log_, dialogs_);
         }},
        {"sub_CA is the name of a certificate authority of the folder (Certs/sub_CA.keyref says "
         "where its key lives), and the certificate of the request casrv.csr must not take its "
         "place",
         [&] {
             SignRequestChoice choice = RequestChoice("casrv.csr", true);
             choice.name = "sub_CA";
             SignRequest(OnToken(), choice, log_, dialogs_);
         }},
        {"CA is the name of a certificate authority of the folder (Certs/CA.keyref says where its "
         "key lives), and a user certificate must not take its place",
         [&] {
             CertParameters parameters = OnToken();
             parameters.UserName = "CA";
             GenerateUserCert(parameters, log_, dialogs_);
         }}};
    for (const auto& [refusal, attempt] : attempts) {
        // Refused as an input is: thrown, or shown by the operation.
        dialogs_.messages.clear();
        std::string said;
        try {
            attempt();
            said = dialogs_.messages.empty() ? std::string() : dialogs_.messages.back();
        } catch (const InputError& error) {
            said = error.what();
        }
        EXPECT_NE(said.find(refusal), std::string::npos) << said << "\n" << log_.Text();
        EXPECT_EQ(StateOfFolder(), before) << refusal;
    }
}

} // namespace
} // namespace sealbright::test
