// A root in a temporary NSS database, through the real certutil: installed, checked, listed and
// removed, and nothing else of the database touched.

#include "NssStore.h"
#include "OperationsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// Makes a self-signed root with the real openssl "req": the key goes beside the certificate as
// file + ".key", unencrypted because of -nodes, and the critical CA:TRUE basic constraint is what
// lets ReadRootIdentity accept it as an authority.
void MakeRoot(const std::string& commonName, const std::string& file) {
    RealOpenSSLOutput({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", file + ".key",
                       "-subj", "/O=Lab/CN=" + commonName, "-days", "30", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-out", file});
}

// Each test starts in a fresh working folder holding one root, "Lab Root, Team A", and a store
// aimed at home/.pki/nssdb inside that folder.
class NssStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // An empty tool path means certutil was not found, so the whole test is skipped rather
        // than failed.
        if (NssStore::Tool().empty()) {
            GTEST_SKIP() << "certutil is not installed (libnss3-tools)";
        }
        // What "req" needs of a configuration (the tooling's children read ./openssl.cfg).
        WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
        // The comma in the common name makes every later nickname and listing check deal with a
        // name that needs escaping in the subject.
        MakeRoot("Lab Root, Team A", "root.crt");
        std::string problem;
        // On failure the optional is empty and problem holds the reason, which the assertion
        // prints.
        const std::optional<RootIdentity> root = ReadRootIdentity("root.crt", nullptr, problem);
        ASSERT_TRUE(root) << problem;
        root_ = *root;
    }

    // Members are built in declaration order, so the folder exists before store_ reads
    // current_path(); moving this below store_ would point the database somewhere else.
    ScopedWorkingFolder folder_;
    // An absolute path, while the tests reach the same database by the relative "home/.pki/nssdb",
    // and through certutil as "sql:home/.pki/nssdb".
    NssStore store_{(fs::current_path() / "home/.pki/nssdb").string()};
    RootIdentity root_;
};

TEST_F(NssStoreTest, NameShowsTheCommonNameAndTheFingerprint) {
    EXPECT_EQ(root_.commonName, "Lab Root, Team A");
    EXPECT_FALSE(root_.nameConstraints);
    const std::string fingerprint =
        RealOpenSSLOutput({"x509", "-in", "root.crt", "-noout", "-fingerprint", "-sha256"});
    std::string hex;
    // Keeps only the hex digits after '=', so "SHA256 Fingerprint=AB:CD:..." becomes "ABCD...".
    for (const char c : fingerprint.substr(fingerprint.find('=') + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex.push_back(c);
        }
    }
    // The nickname carries the first 16 of those digits, so two roots with the same common name
    // still get different nicknames.
    EXPECT_EQ(root_.Nickname(), "Sealbright - Lab Root, Team A (" + hex.substr(0, 16) + ")");
}

TEST_F(NssStoreTest, InstallCheckListRemove) {
    // Installing creates the database when none exists, which the next line checks through
    // cert9.db.
    EXPECT_EQ(store_.Install("root.crt", root_, nullptr), "installed and verified");
    EXPECT_TRUE(fs::exists("home/.pki/nssdb/cert9.db"));
    EXPECT_TRUE(store_.Trusts(root_, nullptr));
    EXPECT_EQ(store_.SealbrightRoots(nullptr), std::vector<std::string>{root_.Nickname()});
    // A second install finds the same nickname and changes nothing.
    EXPECT_EQ(store_.Install("root.crt", root_, nullptr), "already trusted");

    EXPECT_EQ(store_.Remove(root_, nullptr), "removed and verified");
    EXPECT_FALSE(store_.Trusts(root_, nullptr));
    EXPECT_TRUE(store_.SealbrightRoots(nullptr).empty());
    // Removing what is already gone is reported, not failed.
    EXPECT_EQ(store_.Remove(root_, nullptr), "not installed");
}

// Removal must match the full Sealbright nickname, not the common name, and must leave
// Sealbright's entry for another root alone.
TEST_F(NssStoreTest, RemovingLeavesOtherCertificatesAlone) {
    ASSERT_EQ(store_.Install("root.crt", root_, nullptr), "installed and verified");
    // Another root of the same common name, added by someone else, and one of Sealbright's
    // for another root.
    MakeRoot("Lab Root, Team A", "same-name.crt");
    // Adds the foreign root by hand under the bare common name, with trust "C,," (a trusted CA for
    // TLS only), as another program would.
    RunResult added = RunAndCapture({{NssStore::Tool(), "-A", "-d", "sql:home/.pki/nssdb", "-n",
                                      "Lab Root, Team A", "-t", "C,,", "-i", "same-name.crt"},
                                     std::nullopt});
    ASSERT_TRUE(added.Succeeded()) << added.output;
    MakeRoot("Other Root", "other.crt");
    std::string problem;
    // The dereference assumes other.crt reads as a root; problem is not checked here.
    const RootIdentity other = *ReadRootIdentity("other.crt", nullptr, problem);
    ASSERT_EQ(store_.Install("other.crt", other, nullptr), "installed and verified");

    EXPECT_EQ(store_.Remove(root_, nullptr), "removed and verified");
    EXPECT_TRUE(store_.Trusts(other, nullptr));
    const RunResult listed =
        RunAndCapture({{NssStore::Tool(), "-L", "-d", "sql:home/.pki/nssdb"}, std::nullopt});
    // Once root_ is removed its nickname is gone, so this text can only come from the hand-added
    // entry.
    EXPECT_NE(listed.output.find("Lab Root, Team A "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(other.Nickname()), std::string::npos) << listed.output;
}

// name labels the test instance, rfc2253 is the subject as given, and commonName is the value
// CommonNameOf must return.
struct CommonNameCase {
    const char* name;
    const char* rfc2253;
    const char* commonName;
};
using sealbright::test::PrintTo;
class CommonNames : public testing::TestWithParam<CommonNameCase> {};

TEST_P(CommonNames, AreTakenFromTheName) {
    EXPECT_EQ(CommonNameOf(GetParam().rfc2253), GetParam().commonName);
}

// The escaped comma is unescaped in the result; in "O=x\\,CN=y" the backslash escapes only itself,
// so the comma still ends O and CN is "y"; a subject without CN gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Trust, CommonNames,
    testing::Values(CommonNameCase{"First", "CN=Lab Root,O=Lab", "Lab Root"},
                    CommonNameCase{"AfterOthersWithEscapedComma", "O=Lab,CN=a\\,b", "a,b"},
                    CommonNameCase{"ValueEndingInAnEscapedBackslash", "O=x\\\\,CN=y", "y"},
                    CommonNameCase{"None", "O=Lab,C=DE", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sealbright::test
