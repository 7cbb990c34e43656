// Revoking a certificate in its issuer's record and publishing the issuer's CRL, with the real
// OpenSSL program making both and verifying against the CRL.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "inventory/Inventory.h"
#include "operations/RevocationOperations.h"
#include "report/OperationLog.h"
#include "x509/CertificateReader.h"
#include "x509/CrlReader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>

namespace sealbright::test {
namespace {

using test::PrintTo;

// `openssl verify` of a leaf of the sub CA against the sub CA's CRL.
RunResult VerifyWithCrl(const std::string& leaf) {
    // The paths are relative, so this needs the working folder that holds the hierarchy.
    // `-crl_check` checks only the leaf against Certs/sub_CA.crl. The chain is built from the root
    // in Certs/CA.crt, with Certs/sub_CA.crt as the untrusted intermediate.
    return RunRealOpenSSL({"verify", "-crl_check", "-CRLfile", "Certs/sub_CA.crl", "-CAfile",
                           "Certs/CA.crt", "-untrusted", "Certs/sub_CA.crt", leaf});
}

// Each test gets the hierarchy plus a second leaf. A revocation can then be shown to touch one
// certificate of the sub CA's record and no other.
class RevokeTest : public testing::Test {
protected:
    // MakeHierarchy runs after folder_ is constructed, so it works inside that folder. A fatal
    // failure of the assertion here stops the test body from running.
    void SetUp() override {
        MakeHierarchy(P256TestParameters());
        // "Other" is a leaf with 30 days; its result must be empty for the setup to go on.
        ASSERT_EQ(MakeLeaf("Other", "30"), "");
    }

    // The fixture's log_ and dialogs_ are shared, so the log text and the questions asked build up
    // over every call in one test. The last argument is passed as null.
    OperationOutcome Revoke(const std::string& name, const std::string& reason) {
        return RevokeCertificate(P256TestParameters(), name, reason, log_, dialogs_, nullptr);
    }
    // The issuer is always sub_CA. Days go in as text, the same form RefusesDaysOutOfRange feeds
    // with bad values.
    OperationOutcome Publish(const std::string& days = "30") {
        return PublishCrl(P256TestParameters(), "sub_CA", days, log_, dialogs_, nullptr);
    }

    // Declared first, so it is destroyed last, after the log and the dialogs.
    ScopedWorkingFolder folder_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

TEST_F(RevokeTest, TheCrlRefusesTheRevokedLeafAndKeepsTheOther) {
    // No answers are scripted here, and the revocation still succeeds, so the one confirmation
    // went through.
    ASSERT_TRUE(Revoke("User", "keyCompromise").succeeded) << log_.Text();
    // The serial is read after the revocation: the certificate file stays in place, and only the
    // record changes.
    const std::string serial = ReadCertificate("Certs/User.crt").serialHex;
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    // The question names the file, its serial and subject, then the reason. Only its start and end
    // are fixed, because the CN text in between is not checked.
    EXPECT_TRUE(
        dialogs_.questions[0].starts_with("Revoke Certs/User.crt (serial " + serial + ", CN="))
        << dialogs_.questions[0];
    EXPECT_TRUE(dialogs_.questions[0].ends_with(
        " for keyCompromise? Clients that check the CRL will refuse it."));
    EXPECT_NE(log_.Text().find("Certs/User.crt revoked (keyCompromise)\n"), std::string::npos)
        << log_.Text();
    // StatusInRecord finds the serial's line in the sub CA's record. The revoked status is
    // expected as a substring of that line.
    EXPECT_NE(
        StatusInRecord("sub_CA", ReadCertificate("Certs/User.crt").serialHex).find("=Revoked (R)"),
        std::string::npos);
    // The leaf made in SetUp keeps its valid status in the same record.
    EXPECT_NE(
        StatusInRecord("sub_CA", ReadCertificate("Certs/Other.crt").serialHex).find("=Valid (V)"),
        std::string::npos);

    // Publish uses the default of "30" days. The log reports the count of revoked certificates,
    // here 1.
    ASSERT_TRUE(Publish().succeeded) << log_.Text();
    EXPECT_NE(
        log_.Text().find("Certs/sub_CA.crl published: 1 revoked certificate, next update by "),
        std::string::npos)
        << log_.Text();
    // The real OpenSSL must refuse User with its own "certificate revoked" text and accept Other,
    // both against the CRL just published.
    const RunResult revoked = VerifyWithCrl("Certs/User.crt");
    EXPECT_FALSE(revoked.Succeeded());
    EXPECT_NE(revoked.output.find("certificate revoked"), std::string::npos) << revoked.output;
    const RunResult other = VerifyWithCrl("Certs/Other.crt");
    EXPECT_TRUE(other.Succeeded()) << other.output;

    // What a conforming CRL carries (RFC 5280 5.2): the CRL number and the issuer's key id.
    const CrlFacts crl = ReadCrl("Certs/sub_CA.crl");
    // Read once and reused. The last check below compares it with a fresh read, to show publishing
    // left the sub CA certificate unchanged.
    const CertificateFacts subCA = ReadCertificate("Certs/sub_CA.crt");
    EXPECT_TRUE(IsCrlSignedBy(crl, subCA));
    // The root must not verify the CRL: it is the sub CA's, not the root's.
    EXPECT_FALSE(IsCrlSignedBy(crl, ReadCertificate("Certs/CA.crt")));
    ASSERT_TRUE(crl.crlNumberHex.has_value());
    EXPECT_EQ(crl.authorityKeyIdentifier, subCA.subjectKeyIdentifier);
    ASSERT_TRUE(crl.nextUpdate.has_value());
    // 30 days is 30 × 86400 = 2,592,000 seconds between thisUpdate and nextUpdate, with a
    // tolerance of 60 seconds.
    EXPECT_NEAR(static_cast<double>(*crl.nextUpdate - crl.thisUpdate), 30.0 * 86400, 60);
    ASSERT_EQ(crl.revoked.size(), 1u);
    EXPECT_EQ(crl.revoked[0].serialHex, serial);
    EXPECT_EQ(crl.revoked[0].reason, "keyCompromise");
    EXPECT_EQ(ReadCertificate("Certs/sub_CA.crt").fingerprint, subCA.fingerprint);

    // The next CRL counts on from the number OpenSSL keeps beside the record.
    ASSERT_TRUE(Publish("7").succeeded) << log_.Text();
    const CrlFacts next = ReadCrl("Certs/sub_CA.crl");
    ASSERT_TRUE(next.crlNumberHex.has_value());
    // The numbers are compared as hex integers, for example "01" parses to 1 and "02" to 2. The
    // new number must be strictly greater.
    EXPECT_GT(std::stoull(*next.crlNumberHex, nullptr, 16),
              std::stoull(*crl.crlNumberHex, nullptr, 16));

    // list and the certificates window read it from the record.
    const Inventory inventory = ReadInventory(std::time(nullptr));
    for (const InventoryEntry& entry : inventory.entries) {
        EXPECT_EQ(entry.status == Status::Revoked, entry.name == "User") << entry.name;
        if (entry.name == "User") {
            EXPECT_EQ(entry.revocationReason, "keyCompromise");
        }
    }
    // No file in Certs may start with ".", so publishing leaves no hidden working files behind.
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

TEST_F(RevokeTest, ANoChangesNothing) {
    // The folder listing and the record's bytes are taken before the attempt, so nothing added,
    // removed or rewritten goes unseen.
    const std::vector<std::string> entries = CertificateFolderEntries();
    const std::string record = ReadFile("Certs/sub_CA.index.txt");
    // The one confirmation is answered no, so the revocation fails without touching the record.
    dialogs_.answers = {false};
    EXPECT_FALSE(Revoke("User", "superseded").succeeded);
    EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
    EXPECT_EQ(CertificateFolderEntries(), entries);
}

// A revocation that OpenSSL does not note leaves the record as it was.
TEST_F(RevokeTest, AFailedRevocationChangesNothing) {
    const std::vector<std::string> entries = CertificateFolderEntries();
    const std::string record = ReadFile("Certs/sub_CA.index.txt");
    // Two answers of the faked `ca`: one with an error and exit status 1, and one with no output
    // and status 0. Both must count as a failure, since neither notes the revocation.
    for (const FakeAnswer& answer :
         {FakeAnswer("ca: unable to load certificate\n", 1, false), FakeAnswer("", 0, false)}) {
        // The fake lives for one pass of the loop only. Each attempt starts again from the
        // unchanged hierarchy.
        FakeOpenSSL fake({{"ca", answer}});
        // A fresh log per pass, so the failure line checked belongs to this attempt alone.
        TextLog log;
        EXPECT_FALSE(
            RevokeCertificate(P256TestParameters(), "User", "keyCompromise", log, dialogs_, nullptr)
                .succeeded);
        EXPECT_NE(log.Text().find("Failed to revoke Certs/User.crt in Certs/sub_CA.index.txt: "),
                  std::string::npos)
            << log.Text();
        EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
        EXPECT_EQ(CertificateFolderEntries(), entries);
    }
}

// CaseName() uses the name for the test's name. The body also checks it for "AlreadyRevoked",
// which needs a revocation first.
struct RefusalCase {
    std::string name;
    std::string certificate;
    std::string reason;
    std::string message;
};

class RevokeRefusal : public testing::TestWithParam<RefusalCase> {};

// Uses its own folder and dialogs, not the fixture's, and makes no second leaf.
TEST_P(RevokeRefusal, SaysWhyAndChangesNothing) {
    const RefusalCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    TextLog log;
    ScriptedDialogs dialogs;
    if (c.name == "AlreadyRevoked") {
        ASSERT_TRUE(
            RevokeCertificate(P256TestParameters(), "User", "keyCompromise", log, dialogs, nullptr)
                .succeeded);
        // Cleared so that the check below sees the questions of the refused attempt alone.
        dialogs.questions.clear();
    }
    // The snapshot is taken after any earlier revocation, so only the refused call is judged.
    const std::vector<std::string> entries = CertificateFolderEntries();
    const std::string record = ReadFile("Certs/sub_CA.index.txt");

    EXPECT_FALSE(
        RevokeCertificate(P256TestParameters(), c.certificate, c.reason, log, dialogs, nullptr)
            .succeeded);
    // Exactly one message and no question: every refusal comes before the confirmation would be
    // asked.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], c.message);
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(CertificateFolderEntries(), entries);
    EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RevokeRefusal,
    testing::Values(
        RefusalCase{"AlreadyRevoked", "User", "superseded",
                    "Certs/User.crt is already revoked (keyCompromise): nothing changed."},
        RefusalCase{"Root", "CA", "keyCompromise",
                    "Certs/CA.crt is a root: no authority above it can revoke it. Remove it from "
                    "the trust stores instead."},
        RefusalCase{"UnknownReason", "User", "KeyCompromised",
                    "\"KeyCompromised\" is no reason for a revocation: give unspecified, "
                    "keyCompromise, superseded, cessationOfOperation or affiliationChanged."},
        RefusalCase{"Missing", "Nobody", "unspecified", "Certs/Nobody.crt was not found."},
        RefusalCase{"HiddenName", ".hidden", "unspecified",
                    "The certificate name must not start with \".\"."}),
    CaseName());

struct CrlFailureCase {
    std::string name;
    // When true, a real CRL is published before the faked attempt, so the old CRL and its number
    // file must survive it.
    bool crlBefore; // a CRL and its number exist before
    FakeAnswers answers;
    std::string expected; // a line of the log
};

class FailedCrl : public testing::TestWithParam<CrlFailureCase> {};

// A CRL that is not made, or not the issuer's, leaves the record, the number and the old CRL as
// they were.
TEST_P(FailedCrl, LeavesEveryFileAsItWas) {
    const CrlFailureCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    TextLog log;
    ScriptedDialogs dialogs;
    // User is revoked before any CRL, so a CRL made with crlBefore lists it.
    ASSERT_TRUE(
        RevokeCertificate(P256TestParameters(), "User", "keyCompromise", log, dialogs, nullptr)
            .succeeded);
    if (c.crlBefore) {
        ASSERT_TRUE(
            PublishCrl(P256TestParameters(), "sub_CA", "30", log, dialogs, nullptr).succeeded)
            << log.Text();
    }
    // Revoked after the CRL: the failed one would have listed it.
    ASSERT_EQ(MakeLeaf("Other", "30"), "");
    // Other is revoked after that CRL. A failed publish that still wrote a file would differ from
    // the old CRL's bytes.
    ASSERT_TRUE(
        RevokeCertificate(P256TestParameters(), "Other", "superseded", log, dialogs, nullptr)
            .succeeded);
    const std::vector<std::string> entries = CertificateFolderEntries();
    // Every file's bytes are kept by name. Both the set of files and each content are checked
    // after the failure.
    std::map<std::string, std::string> before;
    for (const std::string& entry : entries) {
        before[entry] = ReadFile("Certs/" + entry);
    }

    // Only the programs named in the case's answers are faked for the failing publish.
    FakeOpenSSL fake(c.answers);
    TextLog failed;
    EXPECT_FALSE(
        PublishCrl(P256TestParameters(), "sub_CA", "30", failed, dialogs, nullptr).succeeded);

    EXPECT_NE(failed.Text().find(c.expected), std::string::npos) << failed.Text();
    EXPECT_EQ(CertificateFolderEntries(), entries);
    for (const auto& [entry, bytes] : before) {
        EXPECT_EQ(ReadFile("Certs/" + entry), bytes) << entry;
    }
}

// FirstNumberFails has no CRL before, so the first publish must start the number file. A failing
// `rand` must stop it with that message.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedCrl,
    testing::Values(
        CrlFailureCase{"GencrlFails",
                       true,
                       {{"ca", FakeAnswer("ca: unable to load CRL number\n", 1, false)}},
                       "Failed to make the CRL Certs/sub_CA.crl from Certs/sub_CA.index.txt: exit "
                       "status 1"},
        CrlFailureCase{"GencrlWritesNoCrl",
                       true,
                       {{"ca", FakeAnswer("", 0, true, "", true)}},
                       "Failed to make the CRL Certs/sub_CA.crl from Certs/sub_CA.index.txt: the "
                       "new file does not read back (Certs/sub_CA.crl does not hold a "
                       "certificate revocation list)"},
        CrlFailureCase{"FirstNumberFails",
                       false,
                       {{"rand", FakeAnswer("rand: no entropy\n", 1, false)}},
                       "Failed to start the CRL number Certs/sub_CA.crlnumber: exit status 1"}),
    CaseName());

// A CRL made by another key than the authority's does not count.
TEST(Crl, SignedByAnotherKeyDoesNotCount) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    // The gencrl call (ca -config CFG -cert CRT -keyfile KEY -gencrl -crldays N -out OUT) signs
    // with the root in place of the sub CA.
    FakeOpenSSL fake(
        {{"ca", FakeAnswer("", 0, false,
                           RealOpenSSLProgram() +
                               " ca -config \"$3\" -cert "
                               "Certs/CA.crt -keyfile Certs/CA.key -gencrl -crldays 30 "
                               "-out \"${12}\" 2>/dev/null")}});
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(PublishCrl(P256TestParameters(), "sub_CA", "30", log, dialogs, nullptr).succeeded);
    EXPECT_NE(log.Text().find("the new CRL is not signed by its issuer"), std::string::npos)
        << log.Text();
    // The CRL signed by the wrong key is not kept.
    EXPECT_FALSE(std::filesystem::exists("Certs/sub_CA.crl"));
}

TEST(Crl, RefusesAnAuthorityThatMayNotSignCrls) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    // A self-signed CA whose keyUsage has keyCertSign alone, without cRLSign.
    RealOpenSSLOutput({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "Certs/NoCrl.key", "-subj", "/CN=No CRL", "-days", "30",
                       "-addext", "basicConstraints=critical,CA:true", "-addext",
                       "keyUsage=critical,keyCertSign", "-out", "Certs/NoCrl.crt"});
    const std::vector<std::string> entries = CertificateFolderEntries();
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(PublishCrl(P256TestParameters(), "NoCrl", "30", log, dialogs, nullptr).succeeded);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "Certs/NoCrl.crt may not sign CRLs: its keyUsage lacks "
                                   "cRLSign, and clients would refuse its CRL.");
    // The refusal adds no file, not even a CRL number.
    EXPECT_EQ(CertificateFolderEntries(), entries);
}

TEST(Crl, RefusesDaysOutOfRange) {
    ScopedWorkingFolder folder;
    // 0 and 3651 lie just outside 1..3650; "x" is no number, and "-1" is negative. The folder
    // holds no hierarchy, and the days message is still the only one given.
    for (const char* days : {"0", "3651", "x", "-1"}) {
        TextLog log;
        ScriptedDialogs dialogs;
        EXPECT_FALSE(
            PublishCrl(P256TestParameters(), "sub_CA", days, log, dialogs, nullptr).succeeded);
        ASSERT_EQ(dialogs.messages.size(), 1u) << days;
        EXPECT_EQ(dialogs.messages[0],
                  "The CRL validity must be a whole number of days from 1 to 3650.");
    }
}

} // namespace
} // namespace sealbright::test
