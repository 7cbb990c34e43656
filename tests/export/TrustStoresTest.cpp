// Each trust store with the real tools, in temporary folders: a root installed, checked, listed
// and removed, and nothing else of the store touched; the system store proved by a TLS client.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TlsServer.h"
#include "TrustTestSupport.h"
#include "base/SystemPrograms.h"
#include "process/RunAndCapture.h"
#include "trust/FirefoxProfiles.h"
#include "trust/NssStore.h"

#include <gtest/gtest.h>

#include <functional>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// One state per report, in order; stores with several places, such as Firefox with its profiles,
// give several.
std::vector<std::string> States(const std::vector<StoreReport>& reports) {
    std::vector<std::string> states;
    for (const StoreReport& report : reports) {
        states.push_back(report.state);
    }
    return states;
}

// The exit status is ignored; callers only search the text.
std::string CertutilListing(const fs::path& folder) {
    return RunAndCapture({{NssStore::Tool(), "-L", "-d", "sql:" + folder.string()}, std::nullopt})
        .output;
}

// A certificate added to an NSS database by hand, as another program would, the database made
// first when missing.
void AddByHand(const fs::path& folder, const std::string& nickname, const std::string& file) {
    // The "sql:" prefix selects the SQLite format whose file is cert9.db.
    const std::string database = "sql:" + folder.string();
    fs::create_directories(folder);
    if (!fs::exists(folder / "cert9.db")) {
        // The database is made with an empty password; this step's result is not checked, but the
        // add after it is.
        RunAndCapture({{NssStore::Tool(), "-N", "-d", database, "--empty-password"}, std::nullopt});
    }
    const RunResult added = RunAndCapture(
        {{NssStore::Tool(), "-A", "-d", database, "-n", nickname, "-t", "C,,", "-i", file},
         std::nullopt});
    EXPECT_TRUE(added.Succeeded()) << added.output;
}

// key selects the store; places is how many reports it gives per call, for example 2 for Firefox's
// two profiles.
struct StoreCase {
    const char* key;
    std::size_t places;
    // Adds an entry of the store's own that is not Sealbright's, for the same common name where
    // the store allows it.
    std::function<void(const TrustStoresFolder&)> addForeign;
    // True when that entry is still there.
    std::function<bool(const TrustStoresFolder&)> foreignKept;
};
using sealbright::test::PrintTo;

// Builds every store for the folder, keeps the one named by key, and skips when it cannot be used
// here, for example without keytool.
class TrustStores : public testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override {
        MakeRoot("Lab Root, Team A", "root.crt");
        root_ = ReadRoot("root.crt");
        MakeRoot("Second Root", "second.crt");
        second_ = ReadRoot("second.crt");
        for (auto& store : MakeTrustStores(folder_.Locations())) {
            if (store->Key() == GetParam().key) {
                store_ = std::move(store);
            }
        }
        ASSERT_TRUE(store_);
        if (const std::string missing = store_->Missing(); !missing.empty()) {
            GTEST_SKIP() << store_->Caption() << ": " << missing;
        }
    }
    // For example Each("trusted") with places 2 gives {"trusted", "trusted"}.
    std::vector<std::string> Each(const std::string& state) const {
        return std::vector<std::string>(GetParam().places, state);
    }
    // One listed name per root found, over all places; listing must report no problem.
    std::vector<std::string> Listed() const {
        std::string problem;
        std::vector<std::string> names;
        for (const ListedRoot& root : store_->List(problem, nullptr)) {
            names.push_back(root.name);
        }
        EXPECT_EQ(problem, "");
        return names;
    }

    TrustStoresFolder folder_;
    RootIdentity root_;
    RootIdentity second_;
    std::unique_ptr<TrustStore> store_;
};

TEST_P(TrustStores, InstallCheckListRemove) {
    EXPECT_EQ(States(store_->Check(root_, nullptr)), Each("not trusted"));
    EXPECT_EQ(States(store_->Install("root.crt", root_, nullptr)), Each("installed and verified"));
    EXPECT_EQ(States(store_->Check(root_, nullptr)), Each("trusted"));
    // A second root stays untrusted, so Check matches the given root, not any Sealbright root.
    EXPECT_EQ(States(store_->Check(second_, nullptr)), Each("not trusted"));
    // Each place lists exactly one root after one install.
    EXPECT_EQ(Listed().size(), GetParam().places);
    EXPECT_EQ(States(store_->Install("root.crt", root_, nullptr)), Each("already trusted"));

    EXPECT_EQ(States(store_->Remove(root_, nullptr)), Each("removed and verified"));
    EXPECT_EQ(States(store_->Check(root_, nullptr)), Each("not trusted"));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(States(store_->Remove(root_, nullptr)), Each("not installed"));
}

// A foreign entry, then two Sealbright roots; removing one root must leave both the other root and
// the foreign entry.
TEST_P(TrustStores, RemovingTakesAwayExactlyWhatWasAdded) {
    GetParam().addForeign(folder_);
    ASSERT_EQ(States(store_->Install("root.crt", root_, nullptr)), Each("installed and verified"));
    ASSERT_EQ(States(store_->Install("second.crt", second_, nullptr)),
              Each("installed and verified"));

    EXPECT_EQ(States(store_->Remove(root_, nullptr)), Each("removed and verified"));
    EXPECT_EQ(States(store_->Check(second_, nullptr)), Each("trusted"));
    EXPECT_TRUE(GetParam().foreignKept(folder_));
}

INSTANTIATE_TEST_SUITE_P(
    Trust, TrustStores,
    testing::Values(
        StoreCase{
            "nss", 1,
            [](const TrustStoresFolder& folder) {
                // Another root of the same common name, added by someone else.
                MakeRoot("Lab Root, Team A", "same-name.crt");
                // Uses the bare common name as nickname, the same as root_'s.
                AddByHand(folder.Home() / ".pki/nssdb", "Lab Root, Team A", "same-name.crt");
            },
            [](const TrustStoresFolder& folder) {
                // root_'s nickname is gone by now, so this text can only come from the hand-added
                // entry.
                return CertutilListing(folder.Home() / ".pki/nssdb").find("Lab Root, Team A ") !=
                       std::string::npos;
            }},
        StoreCase{"firefox", 2,
                  [](const TrustStoresFolder& folder) {
                      // Added to only one of the two profiles.
                      AddByHand(folder.Profile(), "Other", "other.crt");
                  },
                  [](const TrustStoresFolder& folder) {
                      return CertutilListing(folder.Profile()).find("Other ") != std::string::npos;
                  }},
        StoreCase{"system", 1, [](const TrustStoresFolder&) {},
                  [](const TrustStoresFolder& folder) {
                      // The authority the store trusted before still verifies through it.
                      return RunRealOpenSSL({"verify", "-no-CApath", "-no-CAstore", "-CAfile",
                                             folder.Bundle().string(), "other.crt"})
                          .Succeeded();
                  }},
        StoreCase{"java", 1, [](const TrustStoresFolder&) {},
                  [](const TrustStoresFolder& folder) {
                      // Looks up alias "other" in the keystore, with the password fed on standard
                      // input.
                      return RunAndCapture({{folder.Keytool(), "-list", "-keystore",
                                             folder.Locations().javaKeystore, "-alias", "other"},
                                            folder.Locations().javaPassword + "\n"})
                          .Succeeded();
                  }}),
    [](const auto& info) { return std::string(info.param.key); });

// The system store as a TLS client sees it: curl, given nothing but the store's bundle and
// folder, accepts a server whose certificate the root signed, and refuses it once the root is
// removed.
TEST(SystemTrustStore, CurlTrustsTheRootThroughTheStoreUntilItIsRemoved) {
    // Without curl nothing here can be shown, so the test is skipped.
    const std::string curl = FindProgram("curl");
    if (curl.empty()) {
        GTEST_SKIP() << "curl is not installed";
    }
    TrustStoresFolder folder;
    MakeRoot("Lab Root", "root.crt");
    MakeServerCertificate("localhost", "root.crt", "server.crt");
    const RootIdentity root = ReadRoot("root.crt");
    // Index 2 is the system store; the next line asserts it.
    std::unique_ptr<TrustStore> store = std::move(MakeTrustStores(folder.Locations())[2]);
    ASSERT_EQ(store->Key(), "system");

    // The server certificate and its key come from MakeServerCertificate; Port() returns 0 when no
    // port was found.
    TlsServer server({"-cert", "server.crt", "-key", "server.crt.key", "-www"});
    const int port = server.Port();
    ASSERT_NE(port, 0);
    const auto fetch = [&] {
        return RunAndCapture(
            {{curl, "-q", "--silent", "--show-error", "--output", "/dev/null", "--cacert",
              folder.Bundle().string(), "--capath", (folder.Prefix() / "etc/ssl/certs").string(),
              "--resolve", "localhost:" + std::to_string(port) + ":127.0.0.1",
              "https://localhost:" + std::to_string(port) + "/"},
             std::nullopt});
    };
    const RunResult before = fetch();
    // 60 is curl's exit status for a peer certificate it cannot verify: nothing trusts the root
    // yet.
    EXPECT_EQ(before.status, 60) << DescribeEnding(before) << before.output;

    ASSERT_EQ(States(store->Install("root.crt", root, nullptr)),
              std::vector<std::string>{"installed and verified"});
    const RunResult trusted = fetch();
    EXPECT_TRUE(trusted.Succeeded()) << DescribeEnding(trusted) << trusted.output;
    // The installed file must be readable by everyone, mode 0644.
    EXPECT_EQ(FileMode(folder.Prefix() / "usr/local/share/ca-certificates/sealbright" /
                       (root.Slug() + ".crt")),
              0644u);

    ASSERT_EQ(States(store->Remove(root, nullptr)),
              std::vector<std::string>{"removed and verified"});
    const RunResult removed = fetch();
    EXPECT_EQ(removed.status, 60) << DescribeEnding(removed) << removed.output;
    // Removing the only root also removes Sealbright's folder in the store.
    EXPECT_FALSE(fs::exists(folder.Prefix() / "usr/local/share/ca-certificates/sealbright"));
}

// With the wrong password the install stops at its first keytool call, giving one report whose
// state names the command and the reason.
TEST(JavaTrustStore, AWrongKeystorePasswordIsAFailureThatSaysSo) {
    TrustStoresFolder folder;
    if (folder.Keytool().empty()) {
        GTEST_SKIP() << "keytool is not installed";
    }
    MakeRoot("Lab Root", "root.crt");
    TrustLocations locations = folder.Locations();
    locations.javaPassword = "not the password";
    // Index 3 is the Java store, built with the wrong password.
    std::unique_ptr<TrustStore> store = std::move(MakeTrustStores(locations)[3]);
    const std::vector<StoreReport> reports =
        store->Install("root.crt", ReadRoot("root.crt"), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, "failed: keytool -list: keystore password was incorrect");
}

TEST(RootIdentity, NamesShowTheCommonNameAndTheFingerprint) {
    ScopedWorkingFolder folder;
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    // In -subj, "\/" is a literal slash, so the common name is "Lab Root: Team A/B".
    MakeRoot("Lab Root: Team A\\/B", "root.crt", {"nameConstraints=critical,permitted;DNS:.test"});
    const RootIdentity root = ReadRoot("root.crt");
    const std::string fingerprint =
        RealOpenSSLOutput({"x509", "-in", "root.crt", "-noout", "-fingerprint", "-sha256"});
    std::string hex;
    for (const char c : fingerprint.substr(fingerprint.find('=') + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex.push_back(c);
        }
    }
    // The fingerprint is the SHA-256 hex digits without separators.
    EXPECT_EQ(root.fingerprint, hex);
    EXPECT_TRUE(root.nameConstraints && root.authority && root.selfSigned);
    // The ':' becomes '-' in the nickname, while the slash stays.
    EXPECT_EQ(root.Nickname(), "Sealbright - Lab Root- Team A/B (" + hex.substr(0, 16) + ")");
    std::string lower = hex.substr(0, 16);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The slug is lowercase with each run of other characters turned into one '-': "Lab Root: Team
    // A/B" gives "lab-root-team-a-b", then the first 16 fingerprint digits in lowercase.
    EXPECT_EQ(root.Slug(), "sealbright-lab-root-team-a-b-" + lower);

    MakeServerCertificate("localhost", "root.crt", "leaf.crt");
    const RootIdentity leaf = ReadRoot("leaf.crt");
    // ReadRoot still reads a leaf; it is neither an authority nor self-signed.
    EXPECT_FALSE(leaf.authority || leaf.selfSigned);
}

struct ProfilesCase {
    const char* name;
    const char* ini;
    std::vector<FirefoxProfile> profiles;
};
class ProfilesIni : public testing::TestWithParam<ProfilesCase> {};

TEST_P(ProfilesIni, NamesEachProfileFolder) {
    // Relative paths are joined to "/base" and " (x)" is appended to every name.
    const std::vector<FirefoxProfile> profiles = ParseProfilesIni(GetParam().ini, "/base", " (x)");
    ASSERT_EQ(profiles.size(), GetParam().profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        EXPECT_EQ(profiles[i].name, GetParam().profiles[i].name);
        EXPECT_EQ(profiles[i].folder, GetParam().profiles[i].folder);
    }
}

// Only [ProfileN] sections count, in file order; IsRelative=0 keeps an absolute path; CR and
// spaces around values are trimmed; a missing Name falls back to the path; a missing Path drops
// the profile.
INSTANTIATE_TEST_SUITE_P(
    Trust, ProfilesIni,
    testing::Values(
        ProfilesCase{"RelativeAndAbsolute",
                     "[General]\nStartWithLastProfile=1\nPath=not-a-profile\n\n[Profile1]\n"
                     "Name=work\nIsRelative=0\nPath=/elsewhere/w\n\n[Profile0]\nName=default\n"
                     "IsRelative=1\nPath=x.default\n\n[Install4F96D1932A9F858E]\nDefault=y\n",
                     {{"work (x)", "/elsewhere/w"}, {"default (x)", "/base/x.default"}}},
        ProfilesCase{"WindowsLineEndsAndBlanks",
                     "[Profile0]\r\nName = a b \r\nPath=p\r\n",
                     {{"a b (x)", "/base/p"}}},
        ProfilesCase{"NoNameShowsThePath",
                     "[Profile0]\nPath=only.path\n",
                     {{"only.path (x)", "/base/only.path"}}},
        ProfilesCase{"NoPathIsNoProfile", "[Profile0]\nName=broken\n", {}}),
    CaseName());

// A common name beyond ASCII reaches the NSS nickname as it is, and the file name and alias
// without its accents.
TEST(RootIdentity, NamesBeyondAsciiReadAsTheyAre) {
    ScopedWorkingFolder folder;
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    // The common name "Müller Wurzel ü" has accented letters.
    MakeRoot("M\u00fcller Wurzel \u00fc", "root.crt");
    const RootIdentity root = ReadRoot("root.crt");
    std::string lower = root.fingerprint.substr(0, 16);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(root.commonName, "M\u00fcller Wurzel \u00fc");
    // The nickname keeps the letters unchanged, with the first 16 fingerprint digits as read.
    EXPECT_EQ(root.Nickname(),
              "Sealbright - M\u00fcller Wurzel \u00fc (" + root.fingerprint.substr(0, 16) + ")");
    // The slug drops the accents: "Müller Wurzel ü" gives "muller-wurzel-u", then the same 16
    // digits in lowercase.
    EXPECT_EQ(root.Slug(), "sealbright-muller-wurzel-u-" + lower);
}

// The helper that changes the system store as root checks everything it is handed itself.
struct HelperCase {
    const char* name;
    std::vector<std::string> arguments; // after the program; "SLUG" stands for the root's name
    std::string input;                  // "ROOT", "LEAF", "TWO": certificates of the test
    std::vector<std::string> environment;
    // status is the helper's expected exit status, message its one line after the program prefix.
    int status;
    std::string message;
};

class TrustHelper : public testing::TestWithParam<HelperCase> {};

// Runs the real helper with the certificate on standard input; whatever it refuses, it must print
// exactly one line and write no file into the store.
TEST_P(TrustHelper, RefusesWhatIsNotOneOfSealbrightsRoots) {
    const HelperCase& c = GetParam();
    TrustStoresFolder folder;
    MakeRoot("Lab Root", "root.crt");
    MakeServerCertificate("localhost", "root.crt", "leaf.crt");
    const std::string slug = ReadRoot("root.crt").Slug() + ".crt";
    std::vector<std::string> arguments = {SEALBRIGHT_TRUST_HELPER_PROGRAM};
    // "SLUG" and "PREFIX" become the root's file name and the folder's prefix; other arguments
    // pass as they are.
    for (std::string argument : c.arguments) {
        if (argument == "SLUG") {
            argument = slug;
        } else if (argument == "PREFIX") {
            argument = folder.Prefix().string();
        }
        arguments.push_back(argument);
    }
    // Any other input, such as "nothing", is sent as it is.
    const std::string input = c.input == "ROOT"   ? ReadFile("root.crt")
                              : c.input == "LEAF" ? ReadFile("leaf.crt")
                              : c.input == "TWO"  ? ReadFile("root.crt") + ReadFile("leaf.crt")
                                                  : c.input;
    RunOptions options;
    options.environment = c.environment;
    const RunResult result = RunAndCapture({arguments, input}, options);
    std::string message = c.message;
    // Only the first "SLUG" in the message is replaced.
    if (const std::size_t at = message.find("SLUG"); at != std::string::npos) {
        message.replace(at, 4, slug);
    }
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_EQ(result.output, "sealbright-trust-helper: " + message + "\n");
    EXPECT_FALSE(fs::exists(folder.Prefix() / "usr/local/share/ca-certificates/sealbright" / slug));
}

// Status 1 covers refused certificates and file names; status 2 covers a refused call: --prefix
// with PKEXEC_UID set, or an unknown action.
INSTANTIATE_TEST_SUITE_P(
    Trust, TrustHelper,
    testing::Values(HelperCase{"ALeaf",
                               {"install", "SLUG", "--prefix", "PREFIX"},
                               "LEAF",
                               {},
                               1,
                               "the certificate is not a self-signed certificate authority"},
                    HelperCase{"TwoCertificates",
                               {"install", "SLUG", "--prefix", "PREFIX"},
                               "TWO",
                               {},
                               1,
                               "standard input must hold one PEM certificate"},
                    HelperCase{"NoCertificate",
                               {"install", "SLUG", "--prefix", "PREFIX"},
                               "nothing",
                               {},
                               1,
                               "the certificate on standard input does not hold a certificate"},
                    HelperCase{"AnotherRootsName",
                               {"install", "sealbright-lab-root-0123456789abcdef.crt", "--prefix",
                                "PREFIX"},
                               "ROOT",
                               {},
                               1,
                               "the certificate's file name would be SLUG, not "
                               "sealbright-lab-root-0123456789abcdef.crt"},
                    HelperCase{"NotASealbrightName",
                               {"install", "../../evil.crt", "--prefix", "PREFIX"},
                               "ROOT",
                               {},
                               1,
                               "'../../evil.crt' is not the file name of a Sealbright root"},
                    HelperCase{"PrefixThroughPkexec",
                               {"install", "SLUG", "--prefix", "PREFIX"},
                               "ROOT",
                               {"PKEXEC_UID=1000"},
                               2,
                               "--prefix is refused with administrator rights"},
                    HelperCase{"UnknownAction",
                               {"replace", "SLUG"},
                               "ROOT",
                               {},
                               2,
                               "the action is install or remove, not 'replace'"}),
    CaseName());

} // namespace
} // namespace sealbright::test
