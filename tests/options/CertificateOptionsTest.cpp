// The certificate options: the status bar's summary, the extension values each option gives,
// the key-generation arguments (run with the real OpenSSL program), and the check of the typed
// lines.

#include "parameters/CertificateOptions.h"

#include "CaseName.h"
#include "OptionsTestSupport.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "parameters/CertificateOptions.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

// --- Summary -----------------------------------------------------------------------------------

struct SummaryCase {
    const char* name;
    CertificateOptions options;
    std::string summary;
};

using test::PrintTo;

class OptionsSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(OptionsSummaryTest, ReadsAsOneLine) {
    EXPECT_EQ(OptionsSummary(GetParam().options, "2048"), GetParam().summary);
}

CertificateOptions With(KeyType key, CertificatePurpose purpose,
                        std::vector<std::string> names = {},
                        NameConstraintsChoice constraints = NameConstraintsChoice::None,
                        std::vector<std::string> permitted = {}, std::string crlUrl = {}) {
    return {key,
            std::move(names),
            purpose,
            constraints,
            std::move(permitted),
            std::move(crlUrl),
            {},
            {},
            {},
            {}};
}

CertificateOptions OnToken(std::string token) {
    CertificateOptions options = With(KeyType::EcdsaP256, CertificatePurpose::TlsServer);
    options.Token = std::move(token);
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionsSummaryTest,
    ::testing::Values(
        SummaryCase{"Defaults", {}, "RSA 2048 \u00b7 TLS server \u00b7 names from the common name"},
        SummaryCase{"OneName", With(KeyType::EcdsaP256, CertificatePurpose::TlsClient, {"a.test"}),
                    "ECDSA P-256 \u00b7 TLS client \u00b7 1 name"},
        SummaryCase{"BlankLinesAreNoNames",
                    With(KeyType::EcdsaP384, CertificatePurpose::TlsServerAndClient,
                         {"a.test", "", " ", "::1", "b@c.test"}),
                    "ECDSA P-384 \u00b7 TLS server and client \u00b7 3 names"},
        SummaryCase{"OnlyBlankLines", With(KeyType::Ed25519, CertificatePurpose::TlsServer, {" "}),
                    "Ed25519 \u00b7 TLS server \u00b7 names from the common name"},
        SummaryCase{"ConstrainedToTheNames",
                    With(KeyType::Rsa, CertificatePurpose::TlsServer, {"a.test"},
                         NameConstraintsChoice::UserCertificateNames),
                    "RSA 2048 \u00b7 TLS server \u00b7 1 name \u00b7 constrained to the user "
                    "certificate's names"},
        SummaryCase{"ConstrainedToAList",
                    With(KeyType::Rsa, CertificatePurpose::TlsServer, {},
                         NameConstraintsChoice::List, {" .test ", "", "10.0.0.0/8"}),
                    "RSA 2048 \u00b7 TLS server \u00b7 names from the common name \u00b7 "
                    "constrained to .test, 10.0.0.0/8"},
        SummaryCase{"ListKeptButNotChosen",
                    With(KeyType::Rsa, CertificatePurpose::TlsServer, {},
                         NameConstraintsChoice::None, {".test"}),
                    "RSA 2048 \u00b7 TLS server \u00b7 names from the common name"},
        SummaryCase{"CrlAddress",
                    With(KeyType::EcdsaP256, CertificatePurpose::TlsServer, {},
                         NameConstraintsChoice::None, {}, "http://crl.lab.test/sub_CA.crl"),
                    "ECDSA P-256 \u00b7 TLS server \u00b7 names from the common name \u00b7 "
                    "CRL at http://crl.lab.test/sub_CA.crl"},
        SummaryCase{"AuthorityKeysOnAToken", OnToken("rootca"),
                    "ECDSA P-256 \u00b7 TLS server \u00b7 names from the common name \u00b7 "
                    "authority keys on the token 'rootca'"}),
    CaseName());

TEST(OptionsSummary, RsaKeySizeAsTheWindowShowsIt) {
    EXPECT_EQ(OptionsSummary({}, "4096"),
              "RSA 4096 \u00b7 TLS server \u00b7 names from the common name");
    EXPECT_EQ(OptionsSummary(With(KeyType::Ed25519, CertificatePurpose::TlsServer), "4096"),
              "Ed25519 \u00b7 TLS server \u00b7 names from the common name");
}

// --- Extension values and keywords -------------------------------------------------------------

TEST(ExtensionValues, FollowPurposeAndKeyType) {
    EXPECT_EQ(ExtendedKeyUsage(CertificatePurpose::TlsServer), "serverAuth");
    EXPECT_EQ(ExtendedKeyUsage(CertificatePurpose::TlsClient), "clientAuth");
    EXPECT_EQ(ExtendedKeyUsage(CertificatePurpose::TlsServerAndClient), "serverAuth, clientAuth");
    EXPECT_EQ(RootExtendedKeyUsage(CertificatePurpose::TlsServer), "serverAuth");
    EXPECT_EQ(RootExtendedKeyUsage(CertificatePurpose::TlsClient), "serverAuth, clientAuth");
    EXPECT_EQ(RootExtendedKeyUsage(CertificatePurpose::TlsServerAndClient),
              "serverAuth, clientAuth");
    EXPECT_EQ(UserKeyUsage(KeyType::Rsa), "digitalSignature, keyEncipherment");
    for (const KeyType type : {KeyType::EcdsaP256, KeyType::EcdsaP384, KeyType::Ed25519}) {
        EXPECT_EQ(UserKeyUsage(type), "digitalSignature") << KeyTypeName(type);
    }
}

TEST(Keywords, NameEachChoiceOnce) {
    for (const KeyType type :
         {KeyType::Rsa, KeyType::EcdsaP256, KeyType::EcdsaP384, KeyType::Ed25519}) {
        EXPECT_EQ(KeyTypeFromKeyword(KeyTypeKeyword(type)), type) << KeyTypeKeyword(type);
    }
    for (const CertificatePurpose purpose :
         {CertificatePurpose::TlsServer, CertificatePurpose::TlsClient,
          CertificatePurpose::TlsServerAndClient}) {
        EXPECT_EQ(PurposeFromKeyword(PurposeKeyword(purpose)), purpose);
    }
    for (const NameConstraintsChoice choice :
         {NameConstraintsChoice::None, NameConstraintsChoice::UserCertificateNames,
          NameConstraintsChoice::List}) {
        EXPECT_EQ(ConstraintsFromKeyword(ConstraintsKeyword(choice)), choice);
    }
    EXPECT_EQ(KeyTypeKeyword(KeyType::EcdsaP256), "p256");
    EXPECT_EQ(PurposeKeyword(CertificatePurpose::TlsServerAndClient), "both");
    EXPECT_EQ(ConstraintsKeyword(NameConstraintsChoice::UserCertificateNames), "user-names");
    for (const char* unknown : {"", "RSA", "ec", " rsa", "p-256"}) {
        EXPECT_EQ(KeyTypeFromKeyword(unknown), std::nullopt) << unknown;
    }
    EXPECT_EQ(PurposeFromKeyword("Server"), std::nullopt);
    EXPECT_EQ(ConstraintsFromKeyword("user names"), std::nullopt);
}

// --- Key generation ----------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    KeyType type;
    bool encrypted;
    std::vector<std::string> arguments;
    std::string description; // in "openssl pkey -text" of the key
};

class GenerateKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GenerateKeyTest, ArgumentsAsTheIssueGivesThem) {
    EXPECT_EQ(GenerateKeyArguments(GetParam().type, GetParam().encrypted), GetParam().arguments);
}

// The real program makes the key of the type, encrypted with AES-256 under the password it
// read on standard input.
TEST_P(GenerateKeyTest, MakeThatKeyWithTheRealProgram) {
    const KeyCase& c = GetParam();
    ScopedWorkingFolder folder(false);
    std::vector<std::string> arguments = GenerateKeyArguments(c.type, c.encrypted);
    arguments.insert(arguments.end(), {"-out", "key.pem"});
    const std::optional<std::string> password =
        c.encrypted ? std::optional<std::string>("pass word\n") : std::nullopt;
    OpenSSLOutput(arguments, password);

    const std::string pem = ReadFile("key.pem");
    EXPECT_EQ(pem.rfind(c.encrypted ? "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
                                    : "-----BEGIN PRIVATE KEY-----\n",
                        0),
              0u)
        << pem;
    if (c.encrypted) {
        EXPECT_NE(OpenSSLOutput({"asn1parse", "-in", "key.pem"}).find(":aes-256-cbc"),
                  std::string::npos);
        EXPECT_FALSE(RunOpenSSL({"pkey", "-in", "key.pem", "-passin", "stdin", "-noout"}, "wrong\n")
                         .Succeeded());
    }
    std::vector<std::string> show = {"pkey", "-in", "key.pem", "-noout", "-text"};
    if (c.encrypted) {
        show.insert(show.end(), {"-passin", "stdin"});
    }
    EXPECT_NE(OpenSSLOutput(show, password).find(c.description), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Types, GenerateKeyTest,
    ::testing::Values(KeyCase{"P256",
                              KeyType::EcdsaP256,
                              false,
                              {"genpkey", "-algorithm", "EC", "-pkeyopt",
                               "ec_paramgen_curve:P-256"},
                              "NIST CURVE: P-256"},
                      KeyCase{"P256Encrypted",
                              KeyType::EcdsaP256,
                              true,
                              {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                               "-aes256", "-pass", "stdin"},
                              "NIST CURVE: P-256"},
                      KeyCase{"P384Encrypted",
                              KeyType::EcdsaP384,
                              true,
                              {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384",
                               "-aes256", "-pass", "stdin"},
                              "NIST CURVE: P-384"},
                      KeyCase{"Ed25519",
                              KeyType::Ed25519,
                              false,
                              {"genpkey", "-algorithm", "ED25519"},
                              "ED25519 Private-Key"},
                      KeyCase{"Ed25519Encrypted",
                              KeyType::Ed25519,
                              true,
                              {"genpkey", "-algorithm", "ED25519", "-aes256", "-pass", "stdin"},
                              "ED25519 Private-Key"}),
    CaseName());

TEST(GenerateKeyArguments, NotForRsa) {
    EXPECT_THROW(GenerateKeyArguments(KeyType::Rsa, false), std::invalid_argument);
}

// --- The check of the typed lines --------------------------------------------------------------

struct CheckCase {
    const char* name;
    CertificateOptions options;
    std::string message; // empty: the options can be used
};

class CheckOptionsTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOptionsTest, NamesTheFirstProblem) {
    std::string message;
    try {
        CheckCertificateOptions(GetParam().options);
    } catch (const InputError& error) {
        message = error.what();
    }
    EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CheckOptionsTest,
    ::testing::Values(
        CheckCase{"Defaults", {}, ""},
        CheckCase{"EveryOptionSet",
                  With(KeyType::Ed25519, CertificatePurpose::TlsClient, {"a.test", "", "::1"},
                       NameConstraintsChoice::List, {".test", "::/0"}),
                  ""},
        CheckCase{"BadName",
                  With(KeyType::Rsa, CertificatePurpose::TlsServer, {"a.test", "a..test"},
                       NameConstraintsChoice::List, {"bad entry"}),
                  "Line 2 of the subject alternative names is neither a host name, an IP "
                  "address nor an e-mail address: \"a..test\""},
        CheckCase{"BadEntryWhateverTheChoice",
                  With(KeyType::Rsa, CertificatePurpose::TlsServer, {}, NameConstraintsChoice::None,
                       {"10.0.0.1"}),
                  "Line 1 of the name constraints is neither a DNS suffix nor an IP range such "
                  "as 10.0.0.0/8: \"10.0.0.1\""},
        CheckCase{"NoNamesToConstrainTo",
                  With(KeyType::Rsa, CertificatePurpose::TlsServer, {},
                       NameConstraintsChoice::UserCertificateNames),
                  "The name constraints are to be the names of the user certificate, but no "
                  "subject alternative name is listed"},
        CheckCase{"EmptyList",
                  With(KeyType::Rsa, CertificatePurpose::TlsServer, {"a.test"},
                       NameConstraintsChoice::List, {""}),
                  "The list of name constraints is empty"}),
    CaseName());

} // namespace
} // namespace sealbright::test
