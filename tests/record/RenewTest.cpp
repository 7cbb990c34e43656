// Renewing a certificate: a new one with the same subject, names and extensions, a new serial and
// validity, signed by the same issuer; the old one kept and noted as superseded in its issuer's
// record, all in one commit, with the real OpenSSL program.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "operations/RenewOperation.h"
#include "record/AuthorityRecord.h"
#include "report/OperationLog.h"
#include "x509/CertificateReader.h"
#include "x509/NameConstraints.h"
#include "x509/PrivateKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace sealbright::test {
namespace {

using test::PrintTo;

// The seconds in a day. notAfter and notBefore are compared in seconds, so 730 days is 63,072,000.
constexpr long long kDay = 24 * 60 * 60;

CertParameters P256Parameters() {
    CertParameters parameters = TestParameters();
    parameters.CommonName = "www.lab.test";
    parameters.Options.Key = KeyType::EcdsaP256;
    parameters.Options.SubjectAltNames = {"www.lab.test", "127.0.0.1"};
    return parameters;
}

// The root, the sub CA and the user certificate "User" (730 days) with P-256 keys.
void MakeChain() {
    TextLog log;
    ScriptedDialogs dialogs;
    // The assertion fails inside this helper, so callers check HasFatalFailure afterwards to stop
    // before using a missing chain.
    ASSERT_TRUE(GenerateChain(P256Parameters(), {}, log, dialogs, nullptr).succeeded) << log.Text();
}

// Every file of the certificate folder with its bytes.
std::map<std::string, std::string> FolderFiles() {
    // Each file name in Certs is mapped to its bytes. Comparing two snapshots catches any file
    // added, removed or changed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

// The entry of the certificate's serial in the record of `authority`.
RecordEntry EntryInRecord(const std::string& authority, const CertificateFacts& certificate) {
    const std::vector<RecordEntry> entries = ReadRecord(RecordPath(authority));
    const RecordEntry* entry = FindEntry(entries, certificate.serialHex);
    // A serial missing from the record gives a placeholder that is Expired, with reason "none".
    // The Valid, Revoked and "superseded" checks all fail on it instead of reading a null pointer.
    return entry != nullptr ? *entry : RecordEntry{RecordState::Expired, {}, {}, "none", {}, {}};
}

// This runs the real OpenSSL verification of leaf against the sub CA and the root in strict mode.
// The tests compare the whole output with "<leaf>: OK\n".
std::string Verify(const std::string& root, const std::string& sub, const std::string& leaf) {
    return RunRealOpenSSL({"verify", "-x509_strict", "-CAfile", root, "-untrusted", sub, leaf})
        .output;
}

Status StatusListed(const std::string& name) {
    const Inventory inventory = ReadInventory(std::time(nullptr));
    const auto found =
        std::find_if(inventory.entries.begin(), inventory.entries.end(),
                     [&](const InventoryEntry& entry) { return entry.name == name; });
    // A missing name is reported by this expectation. The Valid returned then only lets the caller
    // continue, and the test has already failed.
    EXPECT_NE(found, inventory.entries.end()) << name;
    return found != inventory.entries.end() ? found->status : Status::Valid;
}

// A short label for the case, used as its test name through CaseName().
struct LeafCase {
    std::string name;
    bool newKey;
    // The number of days as the user would type it. An empty string keeps the old certificate's
    // lifetime.
    std::string days; // as asked; empty for the old lifetime
    // The expected lifetime in days, compared with notAfter minus notBefore over kDay.
    long long lifetime;
};

class RenewedLeaf : public testing::TestWithParam<LeafCase> {};

TEST_P(RenewedLeaf, KeepsSubjectNamesAndChainAndSupersedesTheOld) {
    const LeafCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    const CertificateFacts old = ReadCertificate("Certs/User.crt");
    const std::string oldBytes = ReadFile("Certs/User.crt");
    const std::string oldKey = ReadFile("Certs/User.key");

    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(
        RenewCertificate(P256Parameters(), {"User", c.days, c.newKey}, log, dialogs).succeeded)
        << log.Text();

    const CertificateFacts renewed = ReadCertificate("Certs/User.crt");
    EXPECT_NE(renewed.serialHex, old.serialHex);
    EXPECT_EQ(renewed.serialHex.size(), 32u); // 127 random bits, positive
    // The subject and issuer are compared as DER bytes, so a change of spelling or order of
    // attributes fails too.
    EXPECT_EQ(renewed.subject.der, old.subject.der);
    EXPECT_EQ(renewed.issuer.der, old.issuer.der);
    ASSERT_TRUE(renewed.subjectAltNames && old.subjectAltNames);
    EXPECT_EQ(renewed.subjectAltNames->dns, old.subjectAltNames->dns);
    EXPECT_EQ(renewed.subjectAltNames->ip, old.subjectAltNames->ip);
    EXPECT_EQ(renewed.subjectAltNames->email, old.subjectAltNames->email);
    EXPECT_EQ(renewed.extendedKeyUsage->purposes, old.extendedKeyUsage->purposes);
    EXPECT_EQ(renewed.keyUsage->bits, old.keyUsage->bits);
    EXPECT_FALSE(renewed.IsCA());
    // For the first case, the check is 730 × 86,400 = 63,072,000 seconds. For the second, it is
    // 100 × 86,400.
    EXPECT_EQ(renewed.notAfter - renewed.notBefore, c.lifetime * kDay);
    // The public key changes exactly when a new key was asked for.
    EXPECT_EQ(renewed.key == old.key, !c.newKey);
    // With a new key, the key file in place has to be the new one, and it opens with an empty
    // password.
    EXPECT_TRUE(OpenPrivateKey("Certs/User.key", "").Belongs(renewed));
    EXPECT_EQ(Verify("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"), "Certs/User.crt: OK\n");

    // The old certificate (and key) kept byte for byte under the old serial.
    const std::string kept = "Certs/User." + old.serialHex;
    EXPECT_EQ(ReadFile(kept + ".crt"), oldBytes);
    // The old key is kept under the old serial only when it was replaced. With the same key, there
    // is nothing to keep.
    EXPECT_EQ(std::filesystem::exists(kept + ".key"), c.newKey);
    EXPECT_EQ(ReadFile("Certs/User.key") == oldKey, !c.newKey);
    if (c.newKey) {
        EXPECT_EQ(ReadFile(kept + ".key"), oldKey);
        // The kept key file has owner-only permissions, 0600.
        EXPECT_EQ(FileMode(kept + ".key"), 0600u);
    }

    // Superseded in the issuer's record, the new one valid.
    EXPECT_NE(StatusInRecord("sub_CA", old.serialHex).find("=Revoked (R)"), std::string::npos);
    // The old serial's line carries the reason "superseded", not just the revoked state.
    EXPECT_EQ(EntryInRecord("sub_CA", old).reason, "superseded");
    EXPECT_NE(StatusInRecord("sub_CA", renewed.serialHex).find("=Valid (V)"), std::string::npos);
    // The inventory lists the kept copy under "User.<old serial>" as Superseded, separately from
    // the valid "User".
    EXPECT_EQ(StatusListed("User." + old.serialHex), Status::Superseded);
    EXPECT_EQ(StatusListed("User"), Status::Valid);

    const std::string expected =
        "Certs/User.crt renewed: serial " + renewed.serialHex + ", valid until ";
    EXPECT_NE(log.Text().find(expected), std::string::npos) << log.Text();
    // With a new key, the log line also names the kept key file. Without one, the line ends after
    // "superseded".
    EXPECT_NE(log.Text().find("; the old one kept as " + kept + ".crt, superseded" +
                              (c.newKey ? ", and its key as " + kept + ".key\n" : "\n")),
              std::string::npos)
        << log.Text();
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

// The cases are the same key with the old 730-day lifetime, and a new key with "100" typed as the
// days.
INSTANTIATE_TEST_SUITE_P(Keys, RenewedLeaf,
                         testing::Values(LeafCase{"SameKeyOwnLifetime", false, "", 730},
                                         LeafCase{"NewKeyOtherLifetime", true, "100", 100}),
                         CaseName());

// The parameter is the authority's file name, either "sub_CA" or "CA".
class RenewedAuthority : public testing::TestWithParam<std::string> {};

// An authority renewed with its own key keeps the same subject and key: what it signed before
// still verifies against the new certificate.
TEST_P(RenewedAuthority, KeepsWhatItSignedValid) {
    const std::string name = GetParam();
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    const CertificateFacts old = ReadCertificate("Certs/" + name + ".crt");

    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(RenewCertificate(P256Parameters(), {name, "", false}, log, dialogs).succeeded)
        << log.Text();

    const CertificateFacts renewed = ReadCertificate("Certs/" + name + ".crt");
    EXPECT_NE(renewed.serialHex, old.serialHex);
    EXPECT_EQ(renewed.subject.der, old.subject.der);
    EXPECT_EQ(renewed.key, old.key);
    EXPECT_TRUE(renewed.IsCA());
    EXPECT_EQ(renewed.basicConstraints->pathLength, old.basicConstraints->pathLength);
    // Only the root's renewal is signed by itself. The sub CA's renewal is still signed by the
    // root.
    EXPECT_EQ(renewed.selfSigned, name == "CA");
    // The same subject key identifier keeps the authority key identifiers in what it signed
    // matching the renewed certificate.
    EXPECT_EQ(renewed.subjectKeyIdentifier, old.subjectKeyIdentifier);
    EXPECT_EQ(renewed.notAfter - renewed.notBefore, old.notAfter - old.notBefore);
    // The leaf made before, against the renewed authority.
    EXPECT_EQ(Verify("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"), "Certs/User.crt: OK\n");
    // This verifies the renewed sub CA itself, checking its link to the root after either renewal.
    EXPECT_EQ(Verify("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/sub_CA.crt"),
              "Certs/sub_CA.crt: OK\n");

    // The sub CA's issuer is the root; the root's renewal is noted in its own record.
    const CertificateFacts kept = ReadCertificate("Certs/" + name + "." + old.serialHex + ".crt");
    // The kept copy is the old certificate byte for byte, as its fingerprint shows.
    EXPECT_EQ(kept.fingerprint, old.fingerprint);
    // Both authorities are recorded in the root's record: the sub CA because the root signs it,
    // and the root because it signs itself.
    EXPECT_EQ(EntryInRecord("CA", old).state, RecordState::Revoked);
    EXPECT_EQ(EntryInRecord("CA", old).reason, "superseded");
    EXPECT_EQ(EntryInRecord("CA", renewed).state, RecordState::Valid);
    EXPECT_EQ(StatusListed(name + "." + old.serialHex), Status::Superseded);
    EXPECT_EQ(StatusListed(name), Status::Valid);
    // The leaf signed before the renewal is still listed as valid.
    EXPECT_EQ(StatusListed("User"), Status::Valid);
}

INSTANTIATE_TEST_SUITE_P(Authorities, RenewedAuthority, testing::Values("sub_CA", "CA"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // This maps the parameter to the test names "Root" and "SubCA".
                             return info.param == "CA" ? std::string("Root") : std::string("SubCA");
                         });

// After the root is renewed with a new key, the sub CA is signed again by the new root, and with
// its own key kept the leaves below it verify up to the new root.
TEST(Renewal, OfTheSubCAAfterTheRootsNewKeyIsSignedByTheNewRoot) {
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    TextLog log;
    ScriptedDialogs dialogs;
    // The root is renewed with a new key. The sub CA, still signed by the old root key, no longer
    // links the leaf to it, so verification must fail.
    ASSERT_TRUE(RenewCertificate(P256Parameters(), {"CA", "", true}, log, dialogs).succeeded)
        << log.Text();
    EXPECT_NE(Verify("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"), "Certs/User.crt: OK\n");

    // The sub CA is renewed with its own key. The new root signs it, and since the sub CA key is
    // unchanged, the old leaf verifies again.
    ASSERT_TRUE(RenewCertificate(P256Parameters(), {"sub_CA", "", false}, log, dialogs).succeeded)
        << log.Text();
    EXPECT_TRUE(IsSignedBy(ReadCertificate("Certs/sub_CA.crt"), ReadCertificate("Certs/CA.crt")));
    EXPECT_EQ(Verify("Certs/CA.crt", "Certs/sub_CA.crt", "Certs/User.crt"), "Certs/User.crt: OK\n");
    EXPECT_EQ(StatusListed("User"), Status::Valid);
    EXPECT_EQ(StatusListed("sub_CA"), Status::Valid);
    EXPECT_EQ(StatusListed("CA"), Status::Valid);
}

// A new key for an authority leaves what it signed to be renewed too: asked first; a "no" changes
// nothing.
TEST(Renewal, OfAnAuthorityWithANewKeyAsksFirstAndANoChangesNothing) {
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, std::string> before = FolderFiles();
    TextLog log;
    ScriptedDialogs dialogs;
    // With Advise set, the first question is answered "no".
    dialogs.answers = {false};
    CertParameters parameters = P256Parameters();
    parameters.Advise = true;
    EXPECT_FALSE(RenewCertificate(parameters, {"sub_CA", "", true}, log, dialogs).succeeded);
    ASSERT_FALSE(dialogs.questions.empty());
    // The question names the certificate and warns that what it signed stops verifying until
    // renewed. It is asked before anything is written.
    EXPECT_EQ(dialogs.questions.front(),
              "Certs/sub_CA.crt gets a new key: the certificate of the folder that it signed does "
              "not verify against it until renewed too. Renew it anyway?");
    // The folder is byte for byte the same after the "no".
    EXPECT_EQ(FolderFiles(), before);
}

// A sub CA made again with name constraints signs the leaf again only with names within them: the
// renewal is refused before anything runs.
TEST(Renewal, OutsideTheIssuersNameConstraintsIsRefused) {
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    CertParameters sub = P256Parameters();
    // A new sub CA is made under the chain's sub CA name with another key. It replaces sub_CA, and
    // its only permitted names are under ".other.test".
    sub.CommonName = "www.lab.test Sub CA"; // the chain's, with another key
    sub.Options.Constraints = NameConstraintsChoice::List;
    sub.Options.PermittedNames = {".other.test"};
    TextLog log;
    ScriptedDialogs dialogs;
    // This sub CA then becomes User's issuer for the renewal below.
    ASSERT_TRUE(GenerateSubCA(sub, log, dialogs, nullptr).succeeded) << log.Text();
    const std::map<std::string, std::string> before = FolderFiles();

    EXPECT_FALSE(RenewCertificate(P256Parameters(), {"User", "", false}, log, dialogs).succeeded)
        << log.Text();
    ASSERT_FALSE(dialogs.messages.empty()) << log.Text();
    // The message is the constraint text for the name plus a final full stop.
    EXPECT_EQ(dialogs.messages.back(), OutsideConstraintsMessage("www.lab.test") + ".");
    // The snapshot is taken after the new sub CA was made, so only the refused renewal is
    // measured.
    EXPECT_EQ(FolderFiles(), before);
}

// A short label for the case, used as its test name through CaseName().
struct FailureCase {
    std::string name;
    bool newKey;
    // The scripted answers for the fake OpenSSL, keyed either by a call number such as "#2" or by
    // the command name "ca".
    FakeAnswers answers;
    std::string expected; // a line of the log
};

class FailedRenewal : public testing::TestWithParam<FailureCase> {};

// A failure at any command leaves every file of the folder as it was: the certificate, the key,
// the records, and no kept copy.
TEST_P(FailedRenewal, LeavesEveryFileAsItWas) {
    const FailureCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, std::string> before = FolderFiles();

    FakeOpenSSL fake(c.answers);
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(
        RenewCertificate(P256Parameters(), {"User", "", c.newKey}, log, dialogs).succeeded);

    EXPECT_NE(log.Text().find(c.expected), std::string::npos) << log.Text();
    // The snapshot includes the key, both records and the absence of any kept copy, so a half-done
    // renewal shows as a difference.
    EXPECT_EQ(FolderFiles(), before);
}

// With a new key, signing moves from call #2 to #3, because one call more comes first. RecordFails
// makes "ca" fail while the old serial is being revoked. Its expected text stops at "Certs/User."
// because the serial follows.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRenewal,
    testing::Values(
        // The first call makes the request, the second signs.
        FailureCase{"SigningFails",
                    false,
                    {{"#2", FakeAnswer("x509: signing failed\n", 1, false)}},
                    "Failed to sign Certs/User.crt with Certs/sub_CA.crt: exit status 1"},
        FailureCase{"SigningWithANewKeyFails",
                    true,
                    {{"#3", FakeAnswer("x509: signing failed\n", 1, false)}},
                    "Failed to sign Certs/User.crt with Certs/sub_CA.crt: exit status 1"},
        FailureCase{"RequestFails",
                    false,
                    {{"#1", FakeAnswer("x509: no key\n", 1, false)}},
                    "Failed to create the request Certs/User.csr from Certs/User.crt: exit "
                    "status 1"},
        FailureCase{"RecordFails",
                    true,
                    {{"ca", FakeAnswer("ca: lookup failed\n", 1, false)}},
                    "Failed to revoke Certs/User."}),
    CaseName());

// A short label for the case, used as its test name through CaseName().
struct RefusalCase {
    std::string name;
    // This runs after the chain is built and before the snapshot, and returns the name passed to
    // the renewal.
    std::function<std::string()> arrange; // the name to renew
    bool newKey;
    // A part of the message. The case passes when the single message contains it.
    std::string message;
};

class RefusedRenewal : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedRenewal, SaysWhyAndChangesNothing) {
    const RefusalCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeChain();
    ASSERT_FALSE(HasFatalFailure());
    // Whatever arrange writes, such as a kept copy or a re-encrypted key, is part of the state the
    // refusal must leave alone.
    const std::string name = c.arrange();
    const std::map<std::string, std::string> before = FolderFiles();

    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(RenewCertificate(P256Parameters(), {name, "", c.newKey}, log, dialogs).succeeded);
    // Exactly one message. The substring match below needs index 0 to exist.
    ASSERT_EQ(dialogs.messages.size(), 1u) << log.Text();
    EXPECT_NE(dialogs.messages[0].find(c.message), std::string::npos) << dialogs.messages[0];
    EXPECT_EQ(FolderFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedRenewal,
    testing::Values(RefusalCase{"Missing", [] { return std::string("Nothing"); }, false,
                                "Certs/Nothing.crt was not found"},
                    RefusalCase{"Superseded",
                                [] {
                                    TextLog log;
                                    ScriptedDialogs dialogs;
                                    const std::string serial =
                                        ReadCertificate("Certs/User.crt").serialHex;
                                    // EXPECT rather than ASSERT, since gtest's ASSERT macros only
                                    // compile in functions returning void, and this lambda returns
                                    // the name.
                                    EXPECT_TRUE(RenewCertificate(P256Parameters(),
                                                                 {"User", "", false}, log, dialogs)
                                                    .succeeded);
                                    // This returns the kept copy's name "User.<old serial>", which
                                    // is superseded in its issuer's record.
                                    return "User." + serial;
                                },
                                false, "was superseded by its issuer"},
                    RefusalCase{"IssuerMissing",
                                [] {
                                    // Without sub_CA.crt, the renewal cannot find the issuer of
                                    // User.crt.
                                    std::filesystem::remove("Certs/sub_CA.crt");
                                    return std::string("User");
                                },
                                false, "the authority that signed it"},
                    RefusalCase{"KeyWithAnotherPassword",
                                [] {
                                    // User.key is re-encrypted with AES-256 under a password that
                                    // the renewal is never given, so the key cannot be read.
                                    RealOpenSSLOutput({"pkey", "-in", "Certs/User.key", "-aes256",
                                                       "-passout", "pass:other", "-out",
                                                       "encrypted.key"});
                                    // The encrypted key replaces User.key before the snapshot is
                                    // taken.
                                    std::filesystem::rename("encrypted.key", "Certs/User.key");
                                    return std::string("User");
                                },
                                false, "Certs/User.key cannot be read without a password"}),
    CaseName());

} // namespace
} // namespace sealbright::test
