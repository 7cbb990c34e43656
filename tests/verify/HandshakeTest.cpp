// The TLS handshake test: the operations' chain served by s_server and accepted by each client,
// a host name the certificate lacks refused, and the server gone afterwards, also on cancel and
// at the time limit.

#include "FakeOpenSSL.h"
#include "TestChains.h"
#include "TestSupport.h"
#include "WaitUntil.h"
#include "verify/TlsHandshake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace sealbright::test {
namespace {

using namespace std::chrono_literals;

// The s_server processes that run in `folder`.
int ServersIn(const std::filesystem::path& folder) {
    // Each numeric entry of /proc is a process; this counts those whose command line contains
    // "s_server" and whose working folder is `folder`. Errors are swallowed, so an unreadable or
    // vanished process simply does not count, and an unreadable /proc gives 0.
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string command((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (command.find("s_server") == std::string::npos) {
            continue;
        }
        std::error_code noLink;
        // A failed read_symlink gives an empty path, which never equals the canonical folder.
        if (std::filesystem::read_symlink(entry.path() / "cwd", noLink) == folder) {
            ++count;
        }
    }
    return count;
}

// EXPECT rather than ASSERT: a missing client marks the test failed, but the clients are still
// returned and the test goes on.
HandshakeClients InstalledClients() {
    const HandshakeClients clients = FindHandshakeClients();
    EXPECT_FALSE(clients.gnutlsCli.empty()) << "gnutls-cli (gnutls-bin) is not installed";
    EXPECT_FALSE(clients.curl.empty()) << "curl is not installed";
    return clients;
}

class HandshakeTest : public ::testing::Test {
protected:
    // One chain serves every test of the suite; the folder is held by a raw pointer and deleted in
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        chain_ = new ScopedWorkingFolder();
        MakeChainWithOperations(DefaultChainParameters("handshake secret"));
    }
    static void TearDownTestSuite() {
        delete chain_;
        chain_ = nullptr;
    }
    // Each test starts in the chain's folder, so relative "Certs/..." paths resolve there whatever
    // folder the previous test left current.
    void SetUp() override { std::filesystem::current_path(chain_->Path()); }
    // It is made canonical so that it compares equal to the resolved cwd links in /proc.
    static std::filesystem::path Folder() { return std::filesystem::canonical(chain_->Path()); }

    static ScopedWorkingFolder* chain_;
};
ScopedWorkingFolder* HandshakeTest::chain_ = nullptr;

TEST_F(HandshakeTest, EveryClientConnectsTrustingOnlyTheRoot) {
    TextLog log;
    ScriptedDialogs dialogs;
    const OperationOutcome outcome =
        HandshakeOperation(DefaultChainParameters("handshake secret"), "User", log, dialogs,
                           nullptr, InstalledClients());
    EXPECT_TRUE(outcome.succeeded) << log.Text();
    EXPECT_EQ(log.Text(), "Test TLS handshake ...\n"
                          "Handshake with Certs/User.crt for localhost\n"
                          "OpenSSL s_client: OK\n"
                          "GnuTLS gnutls-cli: OK\n"
                          "curl: OK");
    // No s_server may be left running in the folder after a successful handshake.
    EXPECT_EQ(ServersIn(Folder()), 0);
}

TEST_F(HandshakeTest, AHostNameTheCertificateLacksIsRefusedByEveryClient) {
    // The host "other.example.test" is not among the names of the leaf, and the handshake has a 10
    // second limit.
    const HandshakeResult result =
        TestHandshake(DefaultChainParameters("handshake secret"), "User", InstalledClients(),
                      nullptr, 10s, "other.example.test");
    // An empty error means the handshake actually ran, so the refusals below come from the clients
    // themselves.
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_FALSE(result.Passed());
    for (const ClientVerdict& verdict : result.verdicts) {
        EXPECT_FALSE(verdict.accepted) << verdict.name;
        EXPECT_NE(verdict.verdict, "OK") << verdict.name;
        EXPECT_FALSE(verdict.verdict.empty()) << verdict.name;
    }
    EXPECT_EQ(ServersIn(Folder()), 0);
}

// A key that does not open is said in words before any server starts.
TEST_F(HandshakeTest, AKeyThatDoesNotOpenIsSaidAndNoServerStarts) {
    // Both a wrong and an empty password must fail with a message before any s_server starts.
    for (const auto& [password, error] :
         {std::pair{"wrong", "Certs/User.key cannot be read with this password"},
          std::pair{"", "Certs/User.key is encrypted: it needs its password (the key password "
                        "field, or --password-file)"}}) {
        const HandshakeResult result =
            TestHandshake(DefaultChainParameters(password), "User", InstalledClients(), nullptr);
        EXPECT_FALSE(result.Passed());
        EXPECT_EQ(result.error, error);
        EXPECT_EQ(ServersIn(Folder()), 0);
    }
    // The suite's chain: the key is put back for the tests after this one.
    std::filesystem::rename("Certs/User.key", "User.key.kept");
    // The key is moved out of Certs to get the "not found" message.
    const std::string missing = TestHandshake(DefaultChainParameters("handshake secret"), "User",
                                              InstalledClients(), nullptr)
                                    .error;
    // The key is put back before the comparison, so that a mismatch still leaves the suite's chain
    // whole for later tests.
    std::filesystem::rename("User.key.kept", "Certs/User.key");
    EXPECT_EQ(missing, "Certs/User.key was not found");
}

// A certificate for server and client: every client presents it and its chain to the server,
// which checks it against the root.
TEST(MutualHandshakeTest, EveryClientPresentsTheCertificate) {
    // This test uses its own folder and a chain made by OpenSSL directly, not the suite's chain.
    const ScopedWorkingFolder folder;
    for (const char* key : {"Certs/CA.key", "Certs/sub_CA.key", "Certs/User.key"}) {
        MakeKey(key);
    }
    // A root without extendedKeyUsage: it may issue for any purpose.
    MakeCertificate(
        CertificateRecipe("Certs/CA.crt", "Certs/CA.key", "/CN=Mutual Root", kRootExtensions));
    MakeCertificate(CertificateRecipe("Certs/sub_CA.crt", "Certs/sub_CA.key", "/CN=Mutual Sub",
                                      kSubExtensions, "Certs/CA.crt", "Certs/CA.key"));
    std::string both = kUserExtensions;
    // "serverAuth" is 10 characters, so exactly that word is replaced and the leaf gets both
    // extended key usages.
    both.replace(both.find("serverAuth"), 10, "serverAuth, clientAuth");
    MakeCertificate(CertificateRecipe("Certs/User.crt", "Certs/User.key", "/CN=localhost", both,
                                      "Certs/sub_CA.crt", "Certs/sub_CA.key"));
    TextLog log;
    ScriptedDialogs dialogs;
    // No password is given because MakeKey writes unencrypted keys.
    EXPECT_TRUE(HandshakeOperation(DefaultChainParameters(), "User", log, dialogs, nullptr,
                                   InstalledClients())
                    .succeeded);
    EXPECT_EQ(log.Text(), "Test TLS handshake ...\n"
                          "Mutual handshake with Certs/User.crt for localhost\n"
                          "OpenSSL s_client: OK\n"
                          "GnuTLS gnutls-cli: OK\n"
                          "curl: OK");
}

// A client that never answers, to hold the test while the server runs.
class SilentClient : public HandshakeTest {
protected:
    // These are the installed clients with gnutls-cli swapped for a fake that sleeps for 30
    // seconds, so the second client never answers.
    HandshakeClients Clients() const {
        HandshakeClients clients = FindHandshakeClients();
        clients.gnutlsCli = client_.Path().string();
        return clients;
    }
    // True once the silent client has started, while the server runs, and waits.
    bool ClientWaits() const { return !client_.Calls().empty(); }

    TemporaryFolder silent_;
    // silent_ is declared before client_, so its folder exists when the fake program is written
    // into it.
    FakeProgram client_{silent_.Path() / "gnutls-cli", EveryCallRuns("exec sleep 30")};
};

TEST_F(SilentClient, TheTimeLimitEndsEverything) {
    std::filesystem::current_path(chain_->Path());
    // The limit is 1500ms; finishing in under 5s shows that the 30 second sleep of the fake client
    // was cut short.
    const auto start = std::chrono::steady_clock::now();
    const HandshakeResult result = TestHandshake(DefaultChainParameters("handshake secret"), "User",
                                                 Clients(), nullptr, 1500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(result.Passed());
    ASSERT_EQ(result.verdicts.size(), 3u) << result.error;
    // Index 1 is gnutls-cli, matching the order s_client, gnutls-cli, curl seen in the logs.
    EXPECT_EQ(result.verdicts[1].verdict, "no answer within the time limit");
    EXPECT_EQ(ServersIn(Folder()), 0);
}

TEST_F(SilentClient, CancelEndsEverything) {
    std::filesystem::current_path(chain_->Path());
    CancelToken cancel;
    // The cancel comes only once the fake client has been called, so it lands while the server
    // runs and a client waits; the wait gives up after 20s.
    std::thread canceller([&] {
        // Once the server runs and the silent client waits.
        WaitUntil([&] { return ClientWaits(); }, 20s);
        cancel.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    TextLog log;
    ScriptedDialogs dialogs;
    const OperationOutcome outcome = HandshakeOperation(DefaultChainParameters("handshake secret"),
                                                        "User", log, dialogs, &cancel, Clients());
    // The thread is joined before the checks so that it has finished whatever the outcome.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(outcome.succeeded);
    // After a cancel, the log holds only the opening line and the cancel message.
    EXPECT_EQ(log.Text(), "Test TLS handshake ...\n"
                          "Operation cancelled while trying to test the TLS handshake");
    EXPECT_EQ(ServersIn(Folder()), 0);
}

} // namespace
} // namespace sealbright::test
