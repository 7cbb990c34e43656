// The trust operation over the real stores in temporary folders: which stores it takes, what it
// refuses before touching any, the question for a root without name constraints, and the log.

#include "trust/TrustOperation.h"

#include "CaseName.h"
#include "TrustTestSupport.h"
#include "storage/FolderLock.h"
#include "trust/TrustOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sys/stat.h>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// Certs holds two roots, one without name constraints and one permitted only DNS ".test"; stores_
// come in the order nss, firefox, system, java, as the Overview lines show.
class TrustOperationTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("Certs");
        MakeRoot("Lab Root", "Certs/CA.crt");
        // The nameConstraints extension on this root is what lets the operation skip its question.
        MakeRoot("Named Root", "Certs/Named.crt", {"nameConstraints=critical,permitted;DNS:.test"});
        root_ = ReadRoot("Certs/CA.crt");
        stores_ = MakeTrustStores(folder_.Locations());
    }
    // Every run in a test shares the same log_ and dialogs_, so questions and messages build up
    // across calls.
    OperationOutcome Run(TrustChoice choice) {
        return TrustOperation(choice, stores_, log_, dialogs_);
    }
    // Each store's state per place, as the dialog shows them.
    std::vector<std::string> Overview(const std::string& certificate = "Certs/CA.crt") {
        const TrustOverview overview = CheckTrustStores(certificate, stores_);
        EXPECT_EQ(overview.problem, "");
        std::vector<std::string> lines;
        for (const StoreStatus& status : overview.stores) {
            if (!status.missing.empty()) {
                lines.push_back(status.key + ": " + status.missing);
            }
            for (const StoreReport& report : status.reports) {
                lines.push_back(status.key + ": " + report.state);
            }
        }
        return lines;
    }
    // Java checks depend on keytool being found, so expectations branch on this.
    bool JavaUsable() const { return !folder_.Keytool().empty(); }

    TrustStoresFolder folder_;
    RootIdentity root_;
    std::vector<std::unique_ptr<TrustStore>> stores_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

TEST_F(TrustOperationTest, TrustsThisUsersOwnStoresByDefaultAndRemovesFromEveryStore) {
    // A default choice trusts Certs/CA.crt in this user's own stores only: the NSS database and
    // both Firefox profiles.
    TrustChoice choice;
    ASSERT_TRUE(Run(choice).succeeded) << log_.Text();
    EXPECT_EQ(log_.Text(),
              "Trust Certs/CA.crt as \"" + root_.Nickname() +
                  "\"\nThis user's NSS database (Chromium, Chrome and other programs): "
                  "installed and verified\nFirefox profile default-release: installed and "
                  "verified\nFirefox profile default (snap): installed and verified");
    // No answers are scripted and the run still succeeded, so the single question about the
    // unconstrained root was accepted.
    EXPECT_EQ(dialogs_.questions,
              std::vector<std::string>{"Lab Root has no name constraints: once trusted, it can "
                                       "vouch for any name. Trust it?"});

    // Only the system store is added this time; the Overview then shows the first run's stores
    // still trusted.
    choice.stores = {"system"};
    ASSERT_TRUE(Run(choice).succeeded) << log_.Text();
    std::vector<std::string> trusted = {"nss: trusted", "firefox: trusted", "firefox: trusted",
                                        "system: trusted"};
    // stores_[3] is the Java store, untouched by either run; without keytool it shows its reason
    // instead.
    trusted.push_back(JavaUsable() ? "java: not trusted" : "java: " + stores_[3]->Missing());
    EXPECT_EQ(Overview(), trusted);

    // Removal with an empty store list goes to every store, so Java appears in the log only when
    // keytool is usable, as "not installed".
    ASSERT_TRUE(Run(TrustChoice{"./Certs/CA.crt", false, {}}).succeeded) << log_.Text();
    std::string removed = "Remove Certs/CA.crt (\"" + root_.Nickname() +
                          "\") from the trust stores\nThis user's NSS database (Chromium, Chrome "
                          "and other programs): removed and verified\nFirefox profile "
                          "default-release: removed and verified\nFirefox profile default "
                          "(snap): removed and verified\nSystem store (administrator rights): "
                          "removed and verified";
    if (JavaUsable()) {
        removed += "\nJava (keytool): not installed";
    }
    EXPECT_EQ(log_.Text(), removed);
}

TEST_F(TrustOperationTest, ARootWithNameConstraintsIsTrustedWithoutAQuestion) {
    // No question is asked, whatever the answers.
    ASSERT_TRUE(Run(TrustChoice{"./Certs/Named.crt", true, {"nss"}}).succeeded) << log_.Text();
    EXPECT_TRUE(dialogs_.questions.empty());
}

TEST_F(TrustOperationTest, NoToTheQuestionTouchesNoStore) {
    // Answering no ends the run before any store: nothing is logged, no NSS database folder is
    // created, and Overview()[3] (after nss and the two Firefox lines) still shows system
    // untrusted.
    dialogs_.answers = {false};
    EXPECT_FALSE(Run(TrustChoice{"./Certs/CA.crt", true, {"nss", "system"}}).succeeded);
    EXPECT_EQ(log_.Text(), "");
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
    EXPECT_EQ(Overview()[3], "system: not trusted");
}

// name labels the instance, choice is what the run is given, and message is the one dialog message
// expected.
struct RefusalCase {
    const char* name;
    TrustChoice choice;
    const char* message;
};
using sealbright::test::PrintTo;
// Inherits the fixture so each case starts with the same roots and stores.
class TrustRefusals : public TrustOperationTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TrustRefusals, SayWhyBeforeAnyStoreIsTouched) {
    // A leaf signed by CA.crt for the NotARoot case, and no Firefox profile folders, so that
    // asking for "firefox" is refused.
    MakeServerCertificate("localhost", "Certs/CA.crt", "Certs/User.crt");
    fs::remove_all(folder_.Home() / "snap");
    fs::remove_all(folder_.Home() / ".mozilla");
    // Each case must fail with exactly one message, no question, no log and no NSS database
    // folder, so every check runs before the first store is touched.
    EXPECT_FALSE(Run(GetParam().choice).succeeded);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(log_.Text(), "");
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
}

// For a leaf the message also names the root in the same folder that signed it.
INSTANTIATE_TEST_SUITE_P(
    Trust, TrustRefusals,
    testing::Values(
        RefusalCase{"NotARoot",
                    {"./Certs/User.crt", true, {"nss"}},
                    "Certs/User.crt is not a root certificate authority: only a self-signed CA "
                    "certificate can be trusted. Its root is Certs/CA.crt."},
        RefusalCase{
            "NoCertificate", {"./Certs/None.crt", true, {"nss"}}, "Certs/None.crt was not found"},
        RefusalCase{"UnknownStore",
                    {"./Certs/CA.crt", true, {"nss", "windows"}},
                    "Unknown trust store 'windows': nss, firefox, system or java."},
        RefusalCase{"StoreThatCannotBeUsedHere",
                    {"./Certs/CA.crt", true, {"nss", "firefox"}},
                    "Firefox profiles: no Firefox profile found"}),
    CaseName());

// Listing shows per store what Sealbright put there: the nickname for NSS, "none" for Firefox,
// which was not chosen, and the certificate file path named by Slug() for the system store.
TEST_F(TrustOperationTest, ListShowsTheSealbrightRootsOfEachStore) {
    ASSERT_TRUE(Run(TrustChoice{"./Certs/CA.crt", true, {"nss", "system"}}).succeeded);
    ASSERT_TRUE(ListTrustOperation(stores_, log_).succeeded) << log_.Text();
    std::string expected =
        "Sealbright roots in the trust stores\nThis user's NSS database (Chromium, Chrome and "
        "other programs): " +
        root_.Nickname() + "\nFirefox profiles: none\nSystem store (administrator rights): " +
        (folder_.Prefix() / "usr/local/share/ca-certificates/sealbright" / (root_.Slug() + ".crt"))
            .string();
    expected +=
        JavaUsable() ? "\nJava (keytool): none" : "\nJava (keytool): " + stores_[3]->Missing();
    EXPECT_EQ(log_.Text(), expected);
}

// A plain file at .pki/nssdb keeps certutil from using the database, so the NSS store fails.
TEST_F(TrustOperationTest, AFailingStoreFailsTheOperationAndTheOthersStillReport) {
    // An NSS database that certutil cannot open: a file where its folder should be.
    fs::create_directories(folder_.Home() / ".pki");
    WriteFile(folder_.Home() / ".pki/nssdb", "");
    // The NSS failure does not stop the system store, but it does fail the whole run.
    const OperationOutcome outcome = Run(TrustChoice{"./Certs/CA.crt", true, {"nss", "system"}});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(log_.Text().find("This user's NSS database (Chromium, Chrome and other programs): "
                               "failed: "),
              std::string::npos)
        << log_.Text();
    EXPECT_NE(log_.Text().find("System store (administrator rights): installed and verified"),
              std::string::npos)
        << log_.Text();
}

// Subjects that hold what a search of the printed text would take for a field: the operation
// acts on the parsed extensions.
TEST_F(TrustOperationTest, ALeafWhoseNameSaysCATrueIsNoRoot) {
    // The subject reads "CA:TRUE" while the extension says CA:FALSE; the message has no "Its root
    // is" sentence, since nothing else in Certs signed this certificate.
    MakeSelfSigned("/CN=CA:TRUE leaf", "Certs/Leaf.crt",
                   {"basicConstraints=CA:FALSE", "keyUsage=digitalSignature"});
    EXPECT_FALSE(Run(TrustChoice{"./Certs/Leaf.crt", true, {"nss", "system"}}).succeeded);
    EXPECT_EQ(dialogs_.messages,
              std::vector<std::string>{"Certs/Leaf.crt is not a root certificate authority: only "
                                       "a self-signed CA certificate can be trusted."});
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
    // Neither chosen store was touched.
    EXPECT_FALSE(fs::exists(folder_.Prefix() / "usr/local/share/ca-certificates/sealbright"));
}

TEST_F(TrustOperationTest, AFifoWhereTheRootShouldBeIsRefusedAtOnce) {
    // Opening a FIFO for reading waits for a writer, so the file type must be checked before any
    // read, or this test would hang.
    ASSERT_EQ(::mkfifo("Certs/Fifo.crt", 0600), 0);
    EXPECT_FALSE(Run(TrustChoice{"./Certs/Fifo.crt", true, {"nss"}}).succeeded);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Certs/Fifo.crt is not a regular file"});
}

TEST_F(TrustOperationTest, NameConstraintsInTheSubjectDoNotSpareTheQuestion) {
    // The words "Name Constraints" in the subject do not count; only the extension does, so the
    // question is still asked.
    MakeSelfSigned("/O=Name Constraints/CN=Org Root", "Certs/Org.crt",
                   {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign"});
    // Saying no stops the run, and no NSS folder appears.
    dialogs_.answers = {false};
    EXPECT_FALSE(Run(TrustChoice{"./Certs/Org.crt", true, {"nss"}}).succeeded);
    EXPECT_EQ(dialogs_.questions,
              std::vector<std::string>{"Org Root has no name constraints: once trusted, it can "
                                       "vouch for any name. Trust it?"});
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
}

TEST_F(TrustOperationTest, AFingerprintInTheSubjectNamesNoOtherRoot) {
    ASSERT_TRUE(Run(TrustChoice{"./Certs/CA.crt", true, {"nss", "system"}}).succeeded)
        << log_.Text();
    // Another root of the same common name that quotes the first one's fingerprint.
    MakeSelfSigned("/L=Fingerprint=" + root_.fingerprint + "/O=Lab/CN=Lab Root",
                   "Certs/Quoting.crt",
                   {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign"});
    const RootIdentity quoting = ReadRoot("Certs/Quoting.crt");
    // The nickname holds the real fingerprint, so the two roots stay apart.
    EXPECT_NE(quoting.fingerprint, root_.fingerprint);
    EXPECT_NE(quoting.Nickname(), root_.Nickname());

    TextLog removal;
    ASSERT_TRUE(TrustOperation(TrustChoice{"./Certs/Quoting.crt", false, {"nss", "system"}},
                               stores_, removal, dialogs_)
                    .succeeded)
        << removal.Text();
    // The NSS caption ends in "programs)", so this finds the NSS and system lines back to back,
    // both reporting "not installed".
    EXPECT_NE(removal.Text().find("programs): not installed\nSystem store (administrator "
                                  "rights): not installed"),
              std::string::npos)
        << removal.Text();
    const std::vector<std::string> states = Overview();
    // The first Overview line is the NSS store; root_ is still trusted there and in the system
    // store.
    EXPECT_EQ(states.front(), "nss: trusted");
    EXPECT_NE(std::find(states.begin(), states.end(), "system: trusted"), states.end());
}

// A store whose change lands before the cancel reaches it: the operation looks again and says
// what the store holds.
class ChangedThenCancelledStore : public TrustStore {
public:
    // A store whose Install and Remove change what it holds and then cancel the token, reporting a
    // cancelled failure; only Check tells the truth.
    explicit ChangedThenCancelledStore(CancelToken& cancel) : cancel_(cancel) {}
    std::string Key() const override { return "late"; }
    std::string Caption() const override { return "Late store"; }
    std::string Missing() const override { return {}; }
    std::vector<StoreReport> Check(const RootIdentity&, const CancelToken*) const override {
        // Reports holds_, which is mutable because the store's methods are const.
        return {{Caption(), holds_ ? "trusted" : "not trusted"}};
    }
    std::vector<StoreReport> Install(const std::string&, const RootIdentity&,
                                     const CancelToken*) const override {
        // The change is made before the cancel, so the store ends up holding what was asked.
        holds_ = true;
        cancel_.Cancel();
        return {{Caption(), "failed: keytool -importcert: cancelled"}};
    }
    std::vector<StoreReport> Remove(const RootIdentity&, const CancelToken*) const override {
        holds_ = false;
        cancel_.Cancel();
        return {{Caption(), "failed: keytool -delete: cancelled"}};
    }
    std::vector<ListedRoot> List(std::string&, const CancelToken*) const override { return {}; }

private:
    CancelToken& cancel_;
    mutable bool holds_ = false;
};

// Install then remove with the Named root, so no question is asked; the token is reset before each
// pass so the earlier cancel does not stop the next run at once.
TEST_F(TrustOperationTest, ACancelAfterTheChangeSaysWhatTheStoreHolds) {
    CancelToken cancel;
    std::vector<std::unique_ptr<TrustStore>> stores;
    stores.push_back(std::make_unique<ChangedThenCancelledStore>(cancel));
    for (const bool install : {true, false}) {
        TextLog log;
        cancel.Reset();
        EXPECT_FALSE(TrustOperation(TrustChoice{"./Certs/Named.crt", install, {"late"}}, stores,
                                    log, dialogs_, &cancel)
                         .succeeded);
        // After the cancel, the operation runs Check again and reports what the store holds, not
        // the failure text.
        EXPECT_TRUE(log.Text().ends_with(install
                                             ? "\nLate store: cancelled, and the store trusts the "
                                               "root"
                                             : "\nLate store: cancelled, and the store does not "
                                               "trust the root"))
            << log.Text();
    }
}

// The folder's lock: a trust operation does not run while an operation writes there.
TEST_F(TrustOperationTest, WaitsForNoWriterAndSaysSo) {
    // The optional keeps the writing lock held until the test ends, so the run sees the folder
    // busy.
    const std::optional<FolderLock> writing = FolderLock::TryAcquire(FolderUse::Writing);
    ASSERT_TRUE(writing);
    // A busy folder is refused with kFolderBusyMessage before any store is touched.
    EXPECT_FALSE(Run(TrustChoice{"./Certs/Named.crt", true, {"nss"}}).succeeded);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{kFolderBusyMessage});
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
}

} // namespace
} // namespace sealbright::test
