// The TLS rules, each broken on purpose by a certificate the OpenSSL program makes here, and a
// chain of the operations with the window's default values, which breaks none.

#include "verify/CertificateRules.h"

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestChains.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "verify/CertificateRules.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace sealbright::test {
namespace {

// One certificate of the chain as a row changes it.
struct Change {
    // Replaced only at its first occurrence; see Changed.
    std::string from; // a line of the default extensions, replaced by `to`
    std::string to;
};

struct RuleCase {
    const char* name;
    std::optional<Change> sub;   // a change to the sub CA's extensions
    std::optional<Change> user;  // a change to the user certificate's extensions
    // Names one of the key files SetUpTestSuite makes.
    std::string userKey = "rsa"; // "rsa", "rsa1024", "ec", "ed25519"
    std::string userDays = "365";
    // Passed to -set_serial, which takes a decimal number or hex after "0x".
    std::string userSerial = "0x1234";
    std::string userCommonName = "localhost";
    std::optional<CertificateRule> broken; // nullopt: breaks none
};

using test::PrintTo;

// A `from` line that is missing fails the test and leaves the extensions unchanged, so a row whose
// change no longer matches the defaults cannot pass by testing the defaults.
std::string Changed(std::string extensions, const std::optional<Change>& change) {
    if (change) {
        const std::size_t at = extensions.find(change->from);
        EXPECT_NE(at, std::string::npos) << change->from;
        if (at != std::string::npos) {
            extensions.replace(at, change->from.size(), change->to);
        }
    }
    return extensions;
}

class CertificateRulesTest : public ::testing::TestWithParam<RuleCase> {
protected:
    static void SetUpTestSuite() {
        // Keys are made once for the whole suite, so every row reuses them rather than generating
        // six of its own.
        keys_ = new ScopedWorkingFolder(false);
        for (const auto& [name, algorithm] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"rsa", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}},
                 {"rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}},
                 {"ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}},
                 {"ed25519", {"-algorithm", "ED25519"}}}) {
            std::vector<std::string> arguments = {"genpkey", "-out", KeyFile(name)};
            arguments.insert(arguments.end(), algorithm.begin(), algorithm.end());
            RealOpenSSLOutput(arguments);
        }
        // The root and sub CA keys use OpenSSL's default RSA size.
        RealOpenSSLOutput({"genpkey", "-algorithm", "RSA", "-out", KeyFile("root")});
        RealOpenSSLOutput({"genpkey", "-algorithm", "RSA", "-out", KeyFile("sub")});
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    static std::string KeyFile(const std::string& name) {
        // A path inside the suite's key folder, so a key can be reached from each test's own
        // folder.
        return (keys_->Path() / (name + ".key")).string();
    }

    // A certificate of `subject` with `extensions`, signed by `issuer` (self-signed without).
    static void Make(const std::string& name, const std::string& key, const std::string& subject,
                     const std::string& extensions, const std::string& days,
                     const std::string& serial, const char* issuer, const char* issuerKey) {
        // Only an empty [dn] section is needed, since -subj gives the whole name; every call
        // overwrites this file.
        WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
        // The extensions go in section [x] of their own file, which -extfile and -extensions x
        // apply at signing.
        WriteFile(name + ".ext", "[x]\n" + extensions);
        RealOpenSSLOutput(
            {"req", "-new", "-key", key, "-subj", "/CN=" + subject, "-out", name + ".csr"});
        std::vector<std::string> arguments = {
            "x509", "-req",     "-in",         name + ".csr", "-days", days,   "-set_serial",
            serial, "-extfile", name + ".ext", "-extensions", "x",     "-out", name + ".crt"};
        if (issuer == nullptr) {
            // Without an issuer, -signkey signs the request with its own key, making the root
            // self-signed.
            arguments.insert(arguments.end(), {"-signkey", key});
        } else {
            arguments.insert(arguments.end(), {"-CA", issuer, "-CAkey", issuerKey});
        }
        RealOpenSSLOutput(arguments);
    }

    static CertificateFacts Facts(const std::string& path) { return ReadCertificate(path); }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so it is only valid while the
    // suite runs.
    static ScopedWorkingFolder* keys_;
};

ScopedWorkingFolder* CertificateRulesTest::keys_ = nullptr;

TEST_P(CertificateRulesTest, FindsTheBrokenRuleAlone) {
    const RuleCase& row = GetParam();
    const ScopedWorkingFolder folder(false);
    // The root lasts 3650 days and the sub CA 3000, so the sub CA ends before its root; the
    // EndsAfterIssuer row gives the user 3010 days, ten more than the sub CA.
    Make("root", KeyFile("root"), "Rules Root", kRootExtensions, "3650", "0x01", nullptr, nullptr);
    Make("sub", KeyFile("sub"), "Rules Sub", Changed(kSubExtensions, row.sub), "3000", "0x02",
         "root.crt", KeyFile("root").c_str());
    Make("user", KeyFile(row.userKey), row.userCommonName, Changed(kUserExtensions, row.user),
         row.userDays, row.userSerial, "sub.crt", KeyFile("sub").c_str());

    // The chain is given leaf first and root last.
    const std::vector<RuleFinding> findings =
        ChainRuleFindings({Facts("user.crt"), Facts("sub.crt"), Facts("root.crt")});
    std::set<CertificateRule> rules;
    std::string lines;
    for (const RuleFinding& finding : findings) {
        rules.insert(finding.rule);
        lines += finding.line + "\n";
        // Every finding line starts "Rule (", as in "Rule (RFC 5280 6.1): ...".
        EXPECT_TRUE(finding.line.starts_with("Rule (")) << finding.line;
    }
    std::set<CertificateRule> expected;
    if (row.broken) {
        expected.insert(*row.broken);
    }
    EXPECT_EQ(rules, expected) << lines;
    // With the set check above, this makes a row break its rule alone and report it once.
    EXPECT_LE(findings.size(), 1u) << lines;
}

// Removes the whole line with its newline; "none", in the two changes after it, leaves the key
// identifier out.
const Change kNoSubjectAltName{"subjectAltName = DNS:localhost\n", ""};
const Change kNoSubjectKeyIdentifier{"subjectKeyIdentifier = hash", "subjectKeyIdentifier = none"};
const Change kNoAuthorityKeyIdentifier{"authorityKeyIdentifier = keyid:always",
                                       "authorityKeyIdentifier = none"};
const Change kNoEnciphermentUsage{"keyUsage = digitalSignature, keyEncipherment",
                                  "keyUsage = digitalSignature"};

// Serials: 21 octets are too many; a leading 0x81 needs a zero sign byte in DER, which makes 21; a
// leading 0x71 fits in 20. With serverAuth, the EndsAfterIssuer row's 3010 days would also pass
// 825 and break ServerValidity, so it uses clientAuth. An IP common name passes when an IP name
// matches it, and Ed25519 falls under the same rule as ECDSA.
INSTANTIATE_TEST_SUITE_P(
    Rules, CertificateRulesTest,
    ::testing::Values(
        RuleCase{"BreaksNone", {}, {}, "rsa", "365", "0x1234", "localhost", std::nullopt},
        RuleCase{"NoSubjectAltName",
                 {},
                 kNoSubjectAltName,
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::SubjectAltName},
        RuleCase{"CommonNameNotAmongNames",
                 {},
                 {},
                 "rsa",
                 "365",
                 "0x1234",
                 "www.lab.test",
                 CertificateRule::CommonNameInNames},
        RuleCase{"IpCommonNameAmongNames",
                 {},
                 Change{"DNS:localhost", "IP:127.0.0.1"},
                 "rsa",
                 "365",
                 "0x1234",
                 "127.0.0.1",
                 std::nullopt},
        RuleCase{"NoExtendedKeyUsage",
                 {},
                 Change{"extendedKeyUsage = serverAuth\n", ""},
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::ExtendedKeyUsage},
        RuleCase{"ExtendedKeyUsageWithoutTls",
                 {},
                 Change{"extendedKeyUsage = serverAuth", "extendedKeyUsage = codeSigning"},
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::ExtendedKeyUsage},
        RuleCase{"SubCAPurposeExcludesUser",
                 Change{"pathlen:0\n", "pathlen:0\nextendedKeyUsage = clientAuth\n"},
                 {},
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::ExtendedKeyUsage},
        RuleCase{"RsaBelow2048",
                 {},
                 {},
                 "rsa1024",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::RsaKeySize},
        RuleCase{"ServerValidityOver825Days",
                 {},
                 {},
                 "rsa",
                 "826",
                 "0x1234",
                 "localhost",
                 CertificateRule::ServerValidity},
        RuleCase{"EndsAfterIssuer",
                 {},
                 Change{"extendedKeyUsage = serverAuth", "extendedKeyUsage = clientAuth"},
                 "rsa",
                 "3010",
                 "0x1234",
                 "localhost",
                 CertificateRule::EndsAfterIssuer},
        RuleCase{"NoSubjectKeyIdentifier",
                 {},
                 kNoSubjectKeyIdentifier,
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::KeyIdentifiers},
        RuleCase{"NoAuthorityKeyIdentifier",
                 {},
                 kNoAuthorityKeyIdentifier,
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::KeyIdentifiers},
        RuleCase{"SubCAWithoutPathLength",
                 Change{", pathlen:0", ""},
                 {},
                 "rsa",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::SubordinatePathLength},
        RuleCase{
            "SerialZero", {}, {}, "rsa", "365", "0", "localhost", CertificateRule::SerialNumber},
        RuleCase{"SerialNegative",
                 {},
                 {},
                 "rsa",
                 "365",
                 "-5",
                 "localhost",
                 CertificateRule::SerialNumber},
        RuleCase{"Serial21Octets",
                 {},
                 {},
                 "rsa",
                 "365",
                 "0x0102030405060708090a0b0c0d0e0f101112131415",
                 "localhost",
                 CertificateRule::SerialNumber},
        RuleCase{"Serial20OctetsWithHighBit",
                 {},
                 {},
                 "rsa",
                 "365",
                 "0x8102030405060708090a0b0c0d0e0f1011121314",
                 "localhost",
                 CertificateRule::SerialNumber},
        RuleCase{"Serial20Octets",
                 {},
                 {},
                 "rsa",
                 "365",
                 "0x7102030405060708090a0b0c0d0e0f1011121314",
                 "localhost",
                 std::nullopt},
        RuleCase{"KeyEnciphermentOnECDSA",
                 {},
                 {},
                 "ec",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::KeyEnciphermentOnEC},
        RuleCase{"KeyEnciphermentOnEd25519",
                 {},
                 {},
                 "ed25519",
                 "365",
                 "0x1234",
                 "localhost",
                 CertificateRule::KeyEnciphermentOnEC},
        RuleCase{"ECDSAWithDigitalSignature",
                 {},
                 kNoEnciphermentUsage,
                 "ec",
                 "365",
                 "0x1234",
                 "localhost",
                 std::nullopt}),
    CaseName());

// The rules a chain breaks, read from the three certificates the operations made.
std::string BrokenRules() {
    // Reads the chain leaf first and joins the finding lines, so an empty string means the chain
    // breaks no rule.
    std::vector<CertificateFacts> chain;
    for (const char* path : {"./Certs/User.crt", "./Certs/sub_CA.crt", "./Certs/CA.crt"}) {
        chain.push_back(ReadCertificate(path));
    }
    std::string lines;
    for (const RuleFinding& finding : ChainRuleFindings(chain)) {
        lines += finding.line + "\n";
    }
    return lines;
}

// The chain made with the window's default values (2048-bit keys, a user certificate for
// "localhost"): as one operation, which names and times the authorities apart, it breaks none;
// through the three buttons, which give all three the window's one subject, the sub CA counts
// as self-issued.
TEST(DefaultChainRulesTest, BreaksNoneAsOneOperation) {
    // ECDSA too: a root of a key that only signs gets no keyEncipherment (RFC 8813).
    for (const KeyType type : {KeyType::Rsa, KeyType::EcdsaP256}) {
        const ScopedWorkingFolder folder;
        CertParameters parameters = DefaultChainParameters();
        parameters.Options.Key = type;
        // The chain is made in one operation, which gives the authorities distinct names and
        // times.
        MakeChainWithOperations(parameters);
        EXPECT_EQ(BrokenRules(), "");
    }
}

TEST(DefaultChainRulesTest, ThreeButtonsWithOneSubjectMakeTheSubCASelfIssued) {
    const ScopedWorkingFolder folder;
    const CertParameters parameters = DefaultChainParameters();
    TextLog log;
    ScriptedDialogs dialogs;
    // Root, sub CA and user must be made in this order, each from the same parameters; on failure
    // the log is shown.
    ASSERT_TRUE(GenerateRootCA(parameters, log, dialogs).succeeded) << log.Text();
    ASSERT_TRUE(GenerateSubCA(parameters, log, dialogs).succeeded) << log.Text();
    ASSERT_TRUE(GenerateUserCert(parameters, log, dialogs).succeeded) << log.Text();
    // The only finding is the sub CA sharing its issuer's subject, which makes verifiers take it
    // for self-issued and ignore its path length.
    EXPECT_EQ(BrokenRules(), "Rule (RFC 5280 6.1): Certs/sub_CA.crt has the subject of its issuer "
                             "Certs/CA.crt: verifiers take it for self-issued, and its path length "
                             "does not count\n");
}

TEST(CertificateFactsTest, TimesReadAsOpenSSLPrintsThem) {
    // Zero seconds gives the epoch; a one-digit day is padded with a space, as OpenSSL prints it.
    EXPECT_EQ(TimeText(0), "Jan  1 00:00:00 1970 GMT");
    EXPECT_EQ(TimeText(1797407907), "Dec 16 07:58:27 2026 GMT");
}

} // namespace
} // namespace sealbright::test
