// The root and the sub CA with their keys on a token (SoftHSM2 in a temporary folder): made
// inside it, never in a file, signed with through the OpenSSL program's PKCS #11 engine; the
// token, the PIN and the key checked before anything runs; the PIN in no argument vector.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "SoftToken.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "base/TextLines.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "operations/ExportOperation.h"
#include "plan/CommandHistory.h"
#include "token/KeyPlace.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

namespace sealbright::test {
namespace {

using test::PrintTo;
namespace fs = std::filesystem;

constexpr const char* kPin = "pin-4711-of-the-token";

// What `openssl verify -x509_strict` says of the user certificate under the sub CA `sub`.
std::string Verified(const std::string& sub, const std::string& user) {
    return RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                              "Certs/" + sub + ".crt", "Certs/" + user + ".crt"});
}

std::string PublicKeyOf(const std::string& certificate) {
    return RealOpenSSLOutput({"x509", "-noout", "-pubkey", "-in", certificate});
}

class TokenKeysTest : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = MissingTokenTools(); !missing.empty()) {
            GTEST_SKIP() << "Skipped: " << missing;
        }
        token_.emplace("rootca", kPin);
    }

    // P-256 keys, the authorities on the token, its PIN given.
    static CertParameters OnToken() {
        CertParameters parameters = TestParameters();
        parameters.CommonName = "www.lab.test";
        parameters.ValidityCA = "397";
        parameters.Options.Key = KeyType::EcdsaP256;
        parameters.Options.Token = "rootca";
        // Named, so that no module of the machine's is loaded.
        parameters.Options.Pkcs11Module = SoftToken::Module();
        parameters.TokenPin = kPin;
        return parameters;
    }

    void MakeRootOnToken() {
        CertParameters root = OnToken();
        root.CommonName = "Lab Root";
        root.ValidityCA = "3650";
        TextLog log;
        ScriptedDialogs yes;
        ASSERT_TRUE(GenerateRootCA(root, log, yes).succeeded) << log.Text();
    }

    // A sub CA with its key in a file, signed by the root on the token; the PIN answered in the
    // window's box, or given.
    OperationOutcome MakeSub(const std::string& name, std::optional<std::string> pin) {
        CertParameters sub = OnToken();
        sub.Options.Token.clear();
        sub.TokenPin = std::move(pin);
        sub.CommonName = "Lab Sub " + name;
        sub.SubCAName = name;
        sub.ValidityCA = "1825";
        return GenerateSubCA(sub, log_, dialogs_);
    }

    ScopedWorkingFolder folder_;
    std::optional<SoftToken> token_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

struct ChainCase {
    std::string name;
    KeyType key;
    std::string keySize;
};

class TokenChainTest : public TokenKeysTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(TokenChainTest, VerifiesAndKeepsTheAuthoritiesKeysOnTheToken) {
    CertParameters parameters = OnToken();
    parameters.Options.Key = GetParam().key;
    parameters.KeySize = GetParam().keySize;
    ASSERT_TRUE(GenerateChain(parameters, {}, log_, dialogs_).succeeded) << log_.Text();

    EXPECT_EQ(Verified("sub_CA", "User"), "Certs/User.crt: OK\n");
    for (const std::string name : {"CA", "sub_CA"}) {
        SCOPED_TRACE(name);
        // No key file: the token's key pair is the certificate's.
        EXPECT_FALSE(fs::exists("Certs/" + name + ".key"));
        const std::string tokenKey = token_->PublicKey(name);
        ASSERT_FALSE(tokenKey.empty());
        EXPECT_EQ(tokenKey, PublicKeyOf("Certs/" + name + ".crt"));
        const std::optional<TokenKey> place = ReadKeyPlace(name);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->token, "rootca");
        EXPECT_EQ(place->object, name);
    }
    // Made inside the token, and never to leave it.
    const std::string keys = token_->PrivateKeys();
    EXPECT_EQ(keys.find("CKA_EXTRACTABLE"), std::string::npos) << keys;
    EXPECT_NE(keys.find("CKA_NEVER_EXTRACTABLE; CKA_SENSITIVE"), std::string::npos) << keys;
    EXPECT_TRUE(fs::exists("Certs/User.key"));

    const Inventory inventory = ReadInventory(std::time(nullptr));
    std::map<std::string, std::string> places;
    for (const InventoryEntry& entry : inventory.entries) {
        places[entry.name] = entry.keyPlace;
    }
    EXPECT_EQ(places, (std::map<std::string, std::string>{
                          {"CA", "token:rootca"}, {"sub_CA", "token:rootca"}, {"User", "file"}}));
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, TokenChainTest,
                         testing::Values(ChainCase{"EcdsaP256", KeyType::EcdsaP256, "2048"},
                                         ChainCase{"Rsa2048", KeyType::Rsa, "2048"}),
                         CaseName());

TEST_F(TokenKeysTest, RootOnTheTokenSignsASubCALaterAskingItsPin) {
    MakeRootOnToken();
    dialogs_.passwords = {std::string(kPin)};
    ASSERT_TRUE(MakeSub("sub_CA", std::nullopt).succeeded) << log_.Text();
    EXPECT_EQ(dialogs_.passwordQuestions, std::vector<std::string>{"PIN of the token 'rootca':"});
    CertParameters user = OnToken();
    user.Options.Token.clear();
    user.TokenPin.reset();
    TextLog log;
    ASSERT_TRUE(GenerateUserCert(user, log, dialogs_).succeeded) << log.Text();
    EXPECT_EQ(Verified("sub_CA", "User"), "Certs/User.crt: OK\n");
    EXPECT_TRUE(fs::exists("Certs/sub_CA.key"));
    EXPECT_FALSE(fs::exists("Certs/sub_CA.keyref"));
    // The record of the root notes the sub CA, through the engine too.
    EXPECT_NE(ReadFile("Certs/CA.index.txt").find("CN=Lab Sub sub_CA"), std::string::npos);
}

TEST_F(TokenKeysTest, CancelledPinChangesNothing) {
    MakeRootOnToken();
    const FolderState before = StateOfFolder();
    dialogs_.passwords = {std::nullopt};
    EXPECT_FALSE(MakeSub("sub_CA", std::nullopt).succeeded);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(StateOfFolder(), before);
}

// A failure of the token, of its PIN or of its key, found before the first command.
struct TokenFailure {
    std::string name;
    // What is changed first: the PIN given, Certs/CA.keyref's lines, or the new root's options.
    std::string pin = kPin;
    std::string keyPlaceLine; // "object = Gone": replaces the line of that key
    std::string newRootToken; // a root made on this token instead of a sub CA signed
    KeyType newRootKey = KeyType::EcdsaP256;
    std::string message; // the start of the message
};

class TokenFailureTest : public TokenKeysTest, public testing::WithParamInterface<TokenFailure> {};

TEST_P(TokenFailureTest, SaysWhichAndChangesNothing) {
    MakeRootOnToken();
    const TokenFailure& failure = GetParam();
    if (!failure.keyPlaceLine.empty()) {
        const std::string key = failure.keyPlaceLine.substr(0, failure.keyPlaceLine.find(' '));
        const std::string old = ReadFile("Certs/CA.keyref");
        std::string text;
        for (const std::string_view line : SplitLines(old)) {
            text += std::string(line.starts_with(key + " =") ? failure.keyPlaceLine : line) + "\n";
        }
        WriteFile("Certs/CA.keyref", text);
    }
    const FolderState before = StateOfFolder();
    OperationOutcome outcome;
    try {
        if (!failure.newRootToken.empty()) {
            CertParameters root = OnToken();
            root.CAName = "Other";
            root.Options.Token = failure.newRootToken;
            root.Options.Key = failure.newRootKey;
            outcome = GenerateRootCA(root, log_, dialogs_);
        } else {
            outcome = MakeSub("sub_CA", failure.pin);
        }
    } catch (const InputError& error) {
        // As the window and the command line show it.
        dialogs_.ShowMessage(error.what());
    }
    EXPECT_FALSE(outcome.succeeded);
    ASSERT_EQ(dialogs_.messages.size(), 1u) << log_.Text();
    EXPECT_TRUE(dialogs_.messages[0].starts_with(failure.message)) << dialogs_.messages[0];
    EXPECT_EQ(StateOfFolder(), before);
    EXPECT_EQ(log_.Text().find(kPin), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TokenFailureTest,
    testing::Values(TokenFailure{"WrongPin", "1234-wrong", "", "", KeyType::EcdsaP256,
                                 "The token 'rootca' refused the PIN"},
                    TokenFailure{
                        "TokenNotInserted", kPin, "token = gone", "", KeyType::EcdsaP256,
                        "The token 'gone' was not found: is it inserted? Tokens found: 'rootca'"},
                    TokenFailure{"KeyNotOnTheToken", kPin, "object = Gone", "", KeyType::EcdsaP256,
                                 "The token 'rootca' holds no key 'Gone' with the id "},
                    TokenFailure{"KeyOfAnotherRun", kPin, "id = 0102", "", KeyType::EcdsaP256,
                                 "The token 'rootca' holds no key 'CA' with the id 0102"},
                    TokenFailure{"UnusableRecord", kPin, "key = cloud", "", KeyType::EcdsaP256,
                                 "Certs/CA.keyref says neither"},
                    TokenFailure{"NewKeyOnAMissingToken", kPin, "", "gone", KeyType::EcdsaP256,
                                 "The token 'gone' was not found"},
                    TokenFailure{"NewKeyOfATypeTheEngineCannotUse", kPin, "", "rootca",
                                 KeyType::Ed25519, "Ed25519 keys cannot be made on a token"}),
    CaseName());

TEST_F(TokenKeysTest, ThePinIsInNoArgumentVectorLogOrRecord) {
    const FakeOpenSSL openssl;
    CertParameters parameters = OnToken();
    ASSERT_TRUE(GenerateChain(parameters, {}, log_, dialogs_).succeeded) << log_.Text();
    EXPECT_EQ(Verified("sub_CA", "User"), "Certs/User.crt: OK\n");

    int engineCalls = 0;
    for (const RecordedCall& call : openssl.Calls()) {
        for (const std::string& argument : call.arguments) {
            EXPECT_EQ(argument.find(kPin), std::string::npos) << argument;
        }
        for (const std::string& variable : call.environment) {
            EXPECT_EQ(variable.find(kPin), std::string::npos) << variable;
        }
        if (std::find(call.arguments.begin(), call.arguments.end(), "pkcs11") !=
            call.arguments.end()) {
            ++engineCalls;
            EXPECT_EQ(call.standardInput, std::string(kPin) + "\n");
        }
    }
    // The root's self-signature, the sub CA's request, signature and record, the user's
    // signature and record.
    EXPECT_EQ(engineCalls, 6);
    EXPECT_EQ(log_.Text().find(kPin), std::string::npos);
    const std::string record = ReadFile(kCommandHistoryFile);
    EXPECT_EQ(record.find(kPin), std::string::npos);
    EXPECT_NE(record.find("\"$SEALBRIGHT_TOKEN_PIN\""), std::string::npos);
}

TEST_F(TokenKeysTest, ExportGivesTheCertificateButNeverTheKey) {
    MakeRootOnToken();
    ExportChoice choice;
    choice.name = "CA";
    choice.folder = kDefaultExportFolder;
    choice.key = true;
    EXPECT_FALSE(ExportCertificate(choice, log_, dialogs_).succeeded);
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{"The key of Certs/CA.crt is on the token 'rootca', which "
                                       "never gives it out: only its certificate can be "
                                       "exported."});
    choice.key = false;
    choice.der = true;
    EXPECT_TRUE(ExportCertificate(choice, log_, dialogs_).succeeded) << log_.Text();
    EXPECT_TRUE(fs::exists("Certs/export/CA.der"));
}

} // namespace
} // namespace sealbright::test
