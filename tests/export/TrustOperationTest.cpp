// The trust operation over the real stores in temporary folders: which stores it takes, what it
// refuses before touching any, the question for a root without name constraints, and the log.

#include "TrustOperation.h"
#include "OperationsTestSupport.h"
#include "TrustTestSupport.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

class TrustOperationTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("Certs");
        MakeRoot("Lab Root", "Certs/CA.crt");
        MakeRoot("Named Root", "Certs/Named.crt", {"nameConstraints=critical,permitted;DNS:.test"});
        root_ = ReadRoot("Certs/CA.crt");
        stores_ = MakeTrustStores(folder_.Locations());
    }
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
    bool JavaUsable() const { return !folder_.Keytool().empty(); }

    TrustStoresFolder folder_;
    RootIdentity root_;
    std::vector<std::unique_ptr<TrustStore>> stores_;
    TextLog log_;
    ScriptedDialogs dialogs_;
};

TEST_F(TrustOperationTest, TrustsThisUsersOwnStoresByDefaultAndRemovesFromEveryStore) {
    TrustChoice choice;
    ASSERT_TRUE(Run(choice).succeeded) << log_.Text();
    EXPECT_EQ(log_.Text(),
              "Trust Certs/CA.crt as \"" + root_.Nickname() +
                  "\"\nThis user's NSS database (Chromium, Chrome and other programs): "
                  "installed and verified\nFirefox profile default-release: installed and "
                  "verified\nFirefox profile default (snap): installed and verified");
    EXPECT_EQ(dialogs_.questions,
              std::vector<std::string>{"Lab Root has no name constraints: once trusted, it can "
                                       "vouch for any name. Trust it?"});

    choice.stores = {"system"};
    ASSERT_TRUE(Run(choice).succeeded) << log_.Text();
    std::vector<std::string> trusted = {"nss: trusted", "firefox: trusted", "firefox: trusted",
                                        "system: trusted"};
    trusted.push_back(JavaUsable() ? "java: not trusted" : "java: " + stores_[3]->Missing());
    EXPECT_EQ(Overview(), trusted);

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
    ASSERT_TRUE(Run(TrustChoice{"./Certs/Named.crt", true, {"nss"}}).succeeded) << log_.Text();
    EXPECT_TRUE(dialogs_.questions.empty());
}

TEST_F(TrustOperationTest, NoToTheQuestionTouchesNoStore) {
    dialogs_.answers = {false};
    EXPECT_FALSE(Run(TrustChoice{"./Certs/CA.crt", true, {"nss", "system"}}).succeeded);
    EXPECT_EQ(log_.Text(), "");
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
    EXPECT_EQ(Overview()[3], "system: not trusted");
}

struct RefusalCase {
    const char* name;
    TrustChoice choice;
    const char* message;
};
using sealbright::test::PrintTo;
class TrustRefusals : public TrustOperationTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(TrustRefusals, SayWhyBeforeAnyStoreIsTouched) {
    MakeServerCertificate("localhost", "Certs/CA.crt", "Certs/User.crt");
    fs::remove_all(folder_.Home() / "snap");
    fs::remove_all(folder_.Home() / ".mozilla");
    EXPECT_FALSE(Run(GetParam().choice).succeeded);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(dialogs_.questions.empty());
    EXPECT_EQ(log_.Text(), "");
    EXPECT_FALSE(fs::exists(folder_.Home() / ".pki"));
}

INSTANTIATE_TEST_SUITE_P(
    Trust, TrustRefusals,
    testing::Values(
        RefusalCase{"NotARoot",
                    {"./Certs/User.crt", true, {"nss"}},
                    "Certs/User.crt is not a root certificate authority: only a self-signed CA "
                    "certificate can be trusted."},
        RefusalCase{"NoCertificate",
                    {"./Certs/None.crt", true, {"nss"}},
                    "Certs/None.crt was not found"},
        RefusalCase{"UnknownStore",
                    {"./Certs/CA.crt", true, {"nss", "windows"}},
                    "Unknown trust store 'windows': nss, firefox, system or java."},
        RefusalCase{"StoreThatCannotBeUsedHere",
                    {"./Certs/CA.crt", true, {"nss", "firefox"}},
                    "Firefox profiles: no Firefox profile found"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(TrustOperationTest, AFailingStoreFailsTheOperationAndTheOthersStillReport) {
    // An NSS database that certutil cannot open: a file where its folder should be.
    fs::create_directories(folder_.Home() / ".pki");
    WriteFile(folder_.Home() / ".pki/nssdb", "");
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

} // namespace
} // namespace sealbright::test
