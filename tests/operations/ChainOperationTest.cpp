// The chain as one operation: every level checked before the first command, the three made
// together and put in place together; the authorities named and timed apart.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "operations/ChainOperations.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <map>

namespace sealbright::test {
namespace {

using test::PrintTo;

// Every file under the working folder but the fake program, with its bytes and mode.
using FolderState = std::map<std::string, std::pair<std::string, unsigned>>;

FolderState StateOfFolder() {
    FolderState state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (entry.is_regular_file() && entry.path() != "./openssl") {
            state[entry.path().string()] = {ReadFile(entry.path()), FileMode(entry.path())};
        }
    }
    return state;
}

// P-256 keys: the chain's own lifetimes, no advice for the key size.
CertParameters ChainParameters() {
    CertParameters parameters = TestParameters();
    parameters.CommonName = "www.lab.test";
    parameters.ValidityCA = "397";
    parameters.Options.Key = KeyType::EcdsaP256;
    return parameters;
}

// An old hierarchy, made as the chain makes one, that a failed chain must leave as it was.
class ChainOperationTest : public testing::Test {
protected:
    void SetUp() override {
        TextLog log;
        ScriptedDialogs yes;
        ASSERT_TRUE(GenerateChain(ChainParameters(), {}, log, yes).succeeded) << log.Text();
        before_ = StateOfFolder();
    }

    ScopedWorkingFolder folder_;
    FolderState before_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

TEST_F(ChainOperationTest, NamesAndTimesTheAuthoritiesApart) {
    const CertificateFacts root = ReadCertificate("Certs/CA.crt");
    const CertificateFacts sub = ReadCertificate("Certs/sub_CA.crt");
    const CertificateFacts user = ReadCertificate("Certs/User.crt");
    EXPECT_EQ(root.subject.CommonName(), "www.lab.test Root CA");
    EXPECT_EQ(sub.subject.CommonName(), "www.lab.test Sub CA");
    EXPECT_EQ(user.subject.CommonName(), "www.lab.test");
    EXPECT_FALSE(sub.selfIssued);
    constexpr long long kDay = 86400;
    EXPECT_EQ((root.notAfter - root.notBefore) / kDay, 3650);
    EXPECT_EQ((sub.notAfter - sub.notBefore) / kDay, 1825);
    EXPECT_EQ((user.notAfter - user.notBefore) / kDay, 397);
    EXPECT_LE(sub.notAfter, root.notAfter);
    EXPECT_LE(user.notAfter, sub.notAfter);
    // An ECDSA root signs only (RFC 8813): no keyEncipherment, no dataEncipherment.
    EXPECT_FALSE(root.keyUsage->Has(KeyUsage::KeyEncipherment) ||
                 root.keyUsage->Has(KeyUsage::DataEncipherment));
    EXPECT_TRUE(root.keyUsage->Has(KeyUsage::KeyCertSign) &&
                root.keyUsage->Has(KeyUsage::CrlSign) &&
                root.keyUsage->Has(KeyUsage::DigitalSignature));
    EXPECT_EQ(RealOpenSSLOutput({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                                 "Certs/sub_CA.crt", "Certs/User.crt"}),
              "Certs/User.crt: OK\n");
}

// With names of their own the sub CA's path length counts: a CA its key signs below it is
// refused, where one name at every level made the sub CA self-issued and let it through.
TEST_F(ChainOperationTest, ASubCAOfItsOwnNameCannotSignFurtherAuthorities) {
    WriteFile("below.cnf", "[req]\ndistinguished_name = dn\n[dn]\n[ca]\n"
                           "basicConstraints = critical, CA:true\n"
                           "keyUsage = critical, keyCertSign, cRLSign\n"
                           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n"
                           "[leaf]\nbasicConstraints = CA:false\nsubjectAltName = DNS:x.lab.test\n"
                           "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
    for (const char* name : {"below", "leaf"}) {
        RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", std::string(name) + ".key", "-subj",
                           std::string("/CN=") + name, "-config", "below.cnf", "-out",
                           std::string(name) + ".csr"});
    }
    RealOpenSSLOutput({"x509", "-req", "-in", "below.csr", "-CA", "Certs/sub_CA.crt", "-CAkey",
                       "Certs/sub_CA.key", "-set_serial", "7", "-days", "30", "-extfile",
                       "below.cnf", "-extensions", "ca", "-out", "below.crt"});
    RealOpenSSLOutput({"x509", "-req", "-in", "leaf.csr", "-CA", "below.crt", "-CAkey", "below.key",
                       "-set_serial", "8", "-days", "20", "-extfile", "below.cnf", "-extensions",
                       "leaf", "-out", "leaf.crt"});
    WriteFile("intermediates.pem", ReadFile("Certs/sub_CA.crt") + ReadFile("below.crt"));
    const RunResult verified = RunRealOpenSSL({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt",
                                               "-untrusted", "intermediates.pem", "leaf.crt"});
    EXPECT_FALSE(verified.Succeeded()) << verified.output;
    EXPECT_NE(verified.output.find("path length constraint exceeded"), std::string::npos)
        << verified.output;
}

// A failure at any of the eight commands leaves the old root, sub CA and user certificate.
class FailingLevel : public ChainOperationTest, public testing::WithParamInterface<int> {};

TEST_P(FailingLevel, LeavesEveryFileAsItWas) {
    const int call = GetParam();
    FakeOpenSSL fake(FakeAnswers{{"#" + std::to_string(call), FakeAnswer("unable to go on\n", 1)}});

    EXPECT_FALSE(GenerateChain(ChainParameters(), {}, log_, dialogs_).succeeded);

    EXPECT_EQ(fake.Calls().size(), static_cast<std::size_t>(call));
    EXPECT_EQ(StateOfFolder(), before_);
    EXPECT_NE(log_.Text().find(": exit status 1\n"), std::string::npos) << log_.Text();
    // Past the root's steps, the log says that the levels shown before go too.
    EXPECT_EQ(log_.Text().ends_with("Nothing was put in place: the chain is made whole or not at "
                                    "all\n"),
              call > 2)
        << log_.Text();
    // One question for every file of the three levels, before the first command.
    EXPECT_EQ(dialogs_.questions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, FailingLevel, testing::Range(1, 9),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Call" + std::to_string(info.param);
                         });

// What is wrong with any level is refused before the first command: nothing runs.
struct RefusalCase {
    const char* name;
    void (*change)(CertParameters&, ChainChoice&);
    std::string message;
};

class ChainRefusal : public ChainOperationTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(ChainRefusal, ComesBeforeAnyCommand) {
    CertParameters parameters = ChainParameters();
    ChainChoice choice;
    GetParam().change(parameters, choice);
    FakeOpenSSL fake;
    try {
        GenerateChain(parameters, choice, log_, dialogs_);
        ADD_FAILURE() << "not refused";
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(StateOfFolder(), before_);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ChainRefusal,
    testing::Values(
        RefusalCase{
            "UserNameThatIsNoName",
            [](CertParameters& p, ChainChoice&) { p.Options.SubjectAltNames = {"www..lab.test"}; },
            "Line 1 of the subject alternative names is neither a host name, an IP "
            "address nor an e-mail address: \"www..lab.test\""},
        RefusalCase{"NameOutsideTheNewSubCAsConstraints",
                    [](CertParameters& p, ChainChoice&) {
                        p.Options.SubjectAltNames = {"www.example.org"};
                        p.Options.Constraints = NameConstraintsChoice::List;
                        p.Options.PermittedNames = {".test"};
                    },
                    "www.example.org is outside the sub CA's name constraints"},
        RefusalCase{"PermittedEntryThatIsNoSuffix",
                    [](CertParameters& p, ChainChoice&) {
                        p.Options.Constraints = NameConstraintsChoice::List;
                        p.Options.PermittedNames = {"10.0.0.1"};
                    },
                    "Line 1 of the name constraints is neither a DNS suffix nor an IP range "
                    "such as 10.0.0.0/8: \"10.0.0.1\""},
        RefusalCase{"SubCAEndingAfterTheRoot",
                    [](CertParameters&, ChainChoice& c) { c.rootDays = "365"; },
                    "The Sub CA would end after the Root CA: its validity (1825 days) must not "
                    "pass the Root CA's (365 days), as clients reject a certificate once its "
                    "issuer has ended"},
        RefusalCase{"UserEndingAfterTheSubCA",
                    [](CertParameters& p, ChainChoice&) { p.ValidityCA = "2000"; },
                    "The User Certificate would end after the Sub CA: its validity (2000 days) "
                    "must not pass the Sub CA's (1825 days), as clients reject a certificate "
                    "once its issuer has ended"},
        RefusalCase{
            "RootNameTooLong",
            [](CertParameters&, ChainChoice& c) { c.rootCommonName = std::string(65, 'r'); },
            "The Common Name must not be longer than 64 characters"}),
    CaseName());

// The same subject at two levels is asked about, as in the window.
TEST_F(ChainOperationTest, AnAuthorityWithItsIssuersSubjectIsAskedAbout) {
    ChainChoice choice;
    choice.subCommonName = "www.lab.test Root CA";
    CertParameters parameters = ChainParameters();
    parameters.Advise = true;
    dialogs_.answers = {false};
    FakeOpenSSL fake;
    EXPECT_FALSE(GenerateChain(parameters, choice, log_, dialogs_).succeeded);
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_TRUE(dialogs_.questions[0].starts_with(
        "Certs/sub_CA.crt would have the same subject as its issuer Certs/CA.crt"))
        << dialogs_.questions[0];
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(StateOfFolder(), before_);
}

} // namespace
} // namespace sealbright::test
