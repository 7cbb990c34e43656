// "sealbright list": the certificates of the folder as a tree, as JSON, and those that end soon,
// read from a hierarchy the real OpenSSL program made.

#include "CaseName.h"
#include "FolderHeldElsewhere.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "parameters/DefaultParameters.h"
#include "report/OperationLog.h"
#include "storage/FolderLock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

// Seconds in a day, used to move the inventory's clock forward by whole days.
constexpr long long kDay = 24 * 60 * 60;

// A root, a sub CA and two leaves below it: User (365 days, two names) and soon (10 days).
class ListCommand : public ::testing::Test {
protected:
    // Builds the hierarchy in process with GenerateChain instead of through the program, then adds
    // the 10-day leaf "soon" with MakeLeaf.
    void SetUp() override {
        CertParameters parameters = DefaultParameters();
        parameters.CommonName = "www.lab.test";
        parameters.Options.Key = KeyType::EcdsaP256;
        // The JSON test later expects these names in this same order.
        parameters.Options.SubjectAltNames = {"www.lab.test", "10.0.0.1"};
        TextLog log;
        ScriptedDialogs dialogs;
        ChainChoice chain;
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(GenerateChain(parameters, chain, log, dialogs).succeeded) << log.Text();
        // MakeLeaf returns an empty string on success and the error text otherwise.
        const std::string made = MakeLeaf("soon", "10");
        ASSERT_TRUE(made.empty()) << made;
    }

    // The fixture's members are built before SetUp runs, so the hierarchy is created inside this
    // folder.
    ScopedWorkingFolder folder_;
};

// OpenSSL prints "name=value" followed by a newline. The function keeps what follows the first
// '=', drops the trailing newlines and turns spaces into 'T'. For example, "serial=01AB\n" becomes
// "01AB", and an ISO 8601 "date time" becomes "dateTtime", the form the JSON is compared with.
std::string OpenSSLField(const std::string& option, const std::string& file) {
    std::string value = RealOpenSSLOutput(
        {"x509", "-noout", option, "-dateopt", "iso_8601", "-in", "Certs/" + file + ".crt"});
    value = value.substr(value.find('=') + 1);
    value.erase(value.find_last_not_of("\n") + 1);
    std::replace(value.begin(), value.end(), ' ', 'T');
    return value;
}

TEST_F(ListCommand, JsonHoldsEveryCertificateInTheTreesOrder) {
    const ProgramResult result = RunSealbright({"list", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const nlohmann::json list = nlohmann::json::parse(result.out);
    ASSERT_EQ(list.size(), 4u) << result.out;

    struct Row {
        const char* name;
        const char* role;
        nlohmann::json issuer;
        const char* status;
    };
    // The expected tree order is the root, the sub CA, then its two leaves. The root's issuer is
    // JSON null.
    const Row rows[] = {{"CA", "root", nullptr, "valid"},
                        {"sub_CA", "sub", "CA", "valid"},
                        {"User", "leaf", "sub_CA", "valid"},
                        {"soon", "leaf", "sub_CA", "expiring"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(rows[i].name);
        const nlohmann::json& entry = list[i];
        EXPECT_EQ(entry["name"], rows[i].name);
        EXPECT_EQ(entry["role"], rows[i].role);
        EXPECT_EQ(entry["issuer"], rows[i].issuer);
        EXPECT_EQ(entry["status"], rows[i].status);
        EXPECT_EQ(entry["key_type"], "ECDSA P-256");
        EXPECT_EQ(entry["key"], "file");
        EXPECT_EQ(entry["file"], std::string("Certs/") + rows[i].name + ".crt");
        // Each field is compared with what the real OpenSSL program reads from the same file.
        EXPECT_EQ(entry["serial"], OpenSSLField("-serial", rows[i].name));
        EXPECT_EQ(entry["not_before"], OpenSSLField("-startdate", rows[i].name));
        EXPECT_EQ(entry["not_after"], OpenSSLField("-enddate", rows[i].name));
    }
    EXPECT_EQ(list[0]["subject"], "CN=www.lab.test Root CA");
    EXPECT_EQ(list[2]["names"], nlohmann::json({"www.lab.test", "10.0.0.1"}));
    EXPECT_EQ(list[0]["names"], nlohmann::json::array());
    // Made a moment ago: 365 days, or a second less.
    EXPECT_GE(list[2]["days_left"].get<long long>(), 364);
    EXPECT_LE(list[2]["days_left"].get<long long>(), 365);
    // "soon" was made for 10 days, so 9 or 10 remain. Only the lower bound is checked.
    EXPECT_GE(list[3]["days_left"].get<long long>(), 9);
}

TEST_F(ListCommand, TheTreeIndentsWhatEachAuthoritySigned) {
    const ProgramResult result = RunSealbright({"list"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> heads;
    // Splits the output into lines. When no newline is left, end is npos and the last piece runs
    // to the end of the output.
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        const std::string line = result.out.substr(at, end - at);
        // Only the heading line of an entry contains " (". Cutting it at the first comma turns "CA
        // (root, ..." into "CA (root", and each level down adds four spaces of indent.
        if (line.find(" (") != std::string::npos) {
            heads.push_back(line.substr(0, line.find(',')));
        }
        at = end == std::string::npos ? result.out.size() : end + 1;
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"CA (root", "    sub_CA (sub", "        User (leaf",
                                               "        soon (leaf"}))
        << result.out;
    // The names line sits ten spaces in, below the leaf "User", which is indented eight.
    EXPECT_NE(result.out.find("          names    www.lab.test, 10.0.0.1\n"), std::string::npos)
        << result.out;
}

struct ExpiringCase {
    const char* name;
    const char* days;
    int exitStatus;
    std::vector<std::string> listed;
};
using test::PrintTo;

// Reuses ListCommand's SetUp, so every expiring case reads the same four certificates.
class ListExpiring : public ListCommand, public ::testing::WithParamInterface<ExpiringCase> {};

TEST_P(ListExpiring, ListsWhatEndsWithinTheDaysAndSaysSoInItsStatus) {
    const ExpiringCase& c = GetParam();
    const ProgramResult result = RunSealbright({"list", "--json", "--expiring", c.days});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    std::vector<std::string> listed;
    // Exit status 1 when something ends within the days and 0 when nothing does. The listed names
    // must come out in tree order.
    for (const nlohmann::json& entry : nlohmann::json::parse(result.out)) {
        listed.push_back(entry["name"]);
    }
    EXPECT_EQ(listed, c.listed);
}

// "soon" has 10 days left and "User" 365. Within 5 days nothing is listed; within 10 only "soon";
// within 400 both leaves. By these results the root and the sub CA end later than 400 days.
INSTANTIATE_TEST_SUITE_P(
    Days, ListExpiring,
    ::testing::Values(ExpiringCase{"NoneWithinFiveDays", "5", 0, {}},
                      ExpiringCase{"TheShortOneWithinTenDays", "10", 1, {"soon"}},
                      ExpiringCase{"BothLeavesWithinAYearAndAMonth", "400", 1, {"User", "soon"}}),
    CaseName());

// A timer or a cron job tells a check that failed from certificates that end soon: 1 says that
// some end within the days, 3 that the check could not be made.
constexpr int kCheckFailed = 3;

// A value that is not a number is a failed check, so the exit status is 3 rather than 1.
TEST_F(ListCommand, AnExpiringValueThatIsNoNumberIsRefused) {
    const ProgramResult result = RunSealbright({"list", "--expiring", "soon"});
    EXPECT_EQ(result.exitStatus, kCheckFailed);
    EXPECT_NE(result.err.find("The days of --expiring must be a whole number from 0 to 100000: "
                              "\"soon\""),
              std::string::npos)
        << result.err;
}

TEST_F(ListCommand, AnExpiringCheckThatFailsHasAStatusOfItsOwn) {
    // Another operation writing in the folder, from another process.
    FolderHeldElsewhere holder;
    // Another process now holds the folder, so the list command meets it busy.
    ASSERT_TRUE(holder.Held());
    const ProgramResult busy = RunSealbright({"list", "--expiring", "400"});
    // Released before the next run, which must reach the broken file instead of the lock.
    holder.Release();
    EXPECT_EQ(busy.exitStatus, kCheckFailed);
    EXPECT_NE(busy.err.find(kFolderBusyMessage), std::string::npos) << busy.err;

    // With --expiring, an unreadable certificate makes the check fail with 3. Without it, the next
    // test shows exit 1 and the rest still listed.
    WriteFile("Certs/broken.crt", "not a certificate\n");
    const ProgramResult unread = RunSealbright({"list", "--expiring", "400"});
    EXPECT_EQ(unread.exitStatus, kCheckFailed);
    EXPECT_NE(unread.err.find("Certs/broken.crt"), std::string::npos) << unread.err;
}

TEST_F(ListCommand, AFileThatIsNoCertificateIsNamedAndTheRestListed) {
    WriteFile("Certs/broken.crt", "not a certificate\n");
    const ProgramResult result = RunSealbright({"list", "--json"});
    // Exit status 1 and the broken file named on standard error, while the four readable
    // certificates are still printed.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Certs/broken.crt"), std::string::npos) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out).size(), 4u);
}

TEST_F(ListCommand, LaterTheLeavesExpireAndWithoutTheirIssuerTheyStandAlone) {
    const std::time_t now = std::time(nullptr);
    // Reads the inventory as if 350 days had passed. "User" (365 days) has about 15 left and so is
    // expiring; "soon" (10 days) is expired.
    Inventory later = ReadInventory(now + 350 * kDay);
    ASSERT_EQ(later.entries.size(), 4u);
    EXPECT_EQ(later.entries[2].status, Status::Expiring); // User: 15 days left
    EXPECT_EQ(later.entries[3].status, Status::Expired);  // soon: ended 340 days before
    // 10 − 350 = −340. Allowing one day for rounding gives at most −339.
    EXPECT_LE(later.entries[3].daysLeft, -339);
    EXPECT_EQ(later.entries[1].status, Status::Valid);

    // With the sub CA's certificate gone, 3 entries remain. Its leaves can no longer be placed
    // under it, so each entry sits at depth 0 with no issuer.
    std::filesystem::remove("Certs/sub_CA.crt");
    const Inventory orphans = ReadInventory(now);
    ASSERT_EQ(orphans.entries.size(), 3u);
    for (const InventoryEntry& entry : orphans.entries) {
        EXPECT_EQ(entry.depth, 0) << entry.name;
        EXPECT_EQ(entry.issuer, "") << entry.name;
    }
}

} // namespace
} // namespace sealbright::test
