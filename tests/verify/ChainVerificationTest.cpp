// The chain verified by OpenSSL, GnuTLS and NSS: the operations' chain accepted by each, chains
// broken on purpose rejected with each verifier's reason, a missing verifier named with its
// package.

#include "verify/ChainVerification.h"

#include "CaseName.h"
#include "TestChains.h"
#include "TestSupport.h"
#include "verify/ChainVerification.h"

#include <gtest/gtest.h>

#include <functional>

namespace sealbright::test {
namespace {

std::vector<std::string> LogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Every verifier this test expects: the ones that CI installs.
VerifierPrograms InstalledVerifiers() {
    const VerifierPrograms programs = FindVerifierPrograms();
    EXPECT_FALSE(programs.certtool.empty()) << "certtool (gnutls-bin) is not installed";
    EXPECT_FALSE(programs.certutil.empty()) << "certutil (libnss3-tools) is not installed";
    return programs;
}

TEST(ChainVerificationTest, AcceptsTheOperationsChainWithEveryVerifier) {
    const ScopedWorkingFolder folder;
    MakeChainWithOperations(DefaultChainParameters());
    TextLog log;
    ScriptedDialogs dialogs;
    const OperationOutcome outcome = VerifyChainOperation(DefaultChainParameters(), "User", log,
                                                          dialogs, nullptr, InstalledVerifiers());
    EXPECT_TRUE(outcome.succeeded) << log.Text();
    EXPECT_TRUE(outcome.writtenFiles.empty());
    const std::vector<std::string> lines = LogLines(log.Text());
    ASSERT_EQ(lines.size(), 4u) << log.Text();
    EXPECT_EQ(lines[0], "Verify chain ...");
    const char* names[] = {"OpenSSL ", "GnuTLS ", "NSS "};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[i + 1].starts_with(names[i])) << lines[i + 1];
        EXPECT_TRUE(lines[i + 1].ends_with(": OK")) << lines[i + 1];
        // The version: digits and dots between the name and the verdict.
        EXPECT_GT(lines[i + 1].size(), std::string(names[i]).size() + 5) << lines[i + 1];
    }
}

TEST(ChainVerificationTest, ChecksTheSubCAAndTheRootAlone) {
    const ScopedWorkingFolder folder;
    MakeChainWithOperations(DefaultChainParameters());
    for (const char* name : {"sub_CA", "CA"}) {
        const ChainVerification verification =
            VerifyChain(ChainOf(name).paths, InstalledVerifiers(), nullptr);
        EXPECT_TRUE(verification.Accepted()) << name << "\n"
                                             << VerificationLines(verification).front();
        EXPECT_EQ(VerificationSummary(verification), "Chain verified by OpenSSL, GnuTLS and NSS");
    }
}

TEST(ChainVerificationTest, NamesMissingVerifiersWithTheirPackages) {
    const ScopedWorkingFolder folder;
    MakeChainWithOperations(DefaultChainParameters());
    const ScopedWorkingFolder empty(false);
    const VerifierPrograms none = FindVerifierPrograms({empty.Path().string()});
    std::filesystem::current_path(folder.Path());
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_TRUE(VerifyChainOperation(DefaultChainParameters(), "User", log, dialogs, nullptr, none)
                    .succeeded);
    const std::vector<std::string> lines = LogLines(log.Text());
    ASSERT_EQ(lines.size(), 4u) << log.Text();
    EXPECT_EQ(lines[2], "GnuTLS: not found (Debian package gnutls-bin)");
    EXPECT_EQ(lines[3], "NSS: not found (Debian package libnss3-tools)");
}

TEST(ChainVerificationTest, ReportsAMissingCertificate) {
    const ScopedWorkingFolder folder;
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(
        VerifyChainOperation(DefaultChainParameters(), "User", log, dialogs, nullptr).succeeded);
    EXPECT_NE(log.Text().find("Cannot verify the chain: Certs/User.crt was not found"),
              std::string::npos)
        << log.Text();
}

struct BrokenChain {
    const char* name;
    // Makes root.crt, sub.crt and user.crt from the keys root.key, sub.key and user.key.
    std::function<void(const std::string& keys)> make;
    // Verifiers that must reject it; the others may accept it.
    std::vector<std::string> rejectedBy;
    std::string ruleLine; // a part of a rule line the log must hold; empty: none
};

using test::PrintTo;

void GoodRoot(const std::string& keys) {
    MakeCertificate(
        CertificateRecipe{"root.crt", keys + "/root.key", "/CN=Broken Root", kRootExtensions});
}
void GoodSub(const std::string& keys, const std::string& extensions = kSubExtensions) {
    MakeCertificate(CertificateRecipe{"sub.crt", keys + "/sub.key", "/CN=Broken Sub", extensions,
                                      "root.crt", keys + "/root.key"});
}
void User(const std::string& keys, const std::string& extensions = kUserExtensions,
          const std::string& issuer = "sub.crt", const std::string& issuerKey = "/sub.key") {
    MakeCertificate(
        {"user.crt", keys + "/user.key", "/CN=localhost", extensions, issuer, keys + issuerKey});
}
std::string Without(std::string text, const std::string& line) {
    text.erase(text.find(line), line.size());
    return text;
}

class BrokenChainTest : public ::testing::TestWithParam<BrokenChain> {
protected:
    static void SetUpTestSuite() {
        keys_ = new ScopedWorkingFolder(false);
        for (const char* key : {"root.key", "sub.key", "user.key"}) {
            MakeKey(key);
        }
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }
    static ScopedWorkingFolder* keys_;
};
ScopedWorkingFolder* BrokenChainTest::keys_ = nullptr;

TEST_P(BrokenChainTest, IsRejectedWithEachVerifiersReason) {
    const BrokenChain& row = GetParam();
    const ScopedWorkingFolder folder(false);
    row.make(keys_->Path().string());
    const ChainVerification verification =
        VerifyChain({"user.crt", "sub.crt", "root.crt"}, InstalledVerifiers(), nullptr);
    std::string lines;
    for (const std::string& line : VerificationLines(verification)) {
        lines += line + "\n";
    }
    EXPECT_TRUE(verification.error.empty()) << lines;
    for (const VerifierVerdict& verdict : verification.verdicts) {
        const bool mustReject = std::find(row.rejectedBy.begin(), row.rejectedBy.end(),
                                          verdict.name) != row.rejectedBy.end();
        if (mustReject) {
            EXPECT_FALSE(verdict.accepted) << verdict.name << "\n" << lines;
        }
        if (!verdict.accepted) {
            // The verifier's own words, not a bare "failed".
            EXPECT_GT(verdict.verdict.size(), 10u) << lines;
            EXPECT_NE(verdict.verdict, "OK") << lines;
        }
    }
    if (!row.rejectedBy.empty()) {
        EXPECT_FALSE(verification.Accepted()) << lines;
        EXPECT_TRUE(VerificationSummary(verification).starts_with("Chain rejected by "))
            << VerificationSummary(verification);
    }
    if (!row.ruleLine.empty()) {
        EXPECT_NE(lines.find(row.ruleLine), std::string::npos) << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Broken, BrokenChainTest,
    ::testing::Values(
        BrokenChain{"LeafSignedByTheRootWithTheSubCAsName",
                    [](const std::string& keys) {
                        GoodRoot(keys);
                        GoodSub(keys);
                        // A certificate with the sub CA's name and the root's key signs the
                        // leaf: its issuer name is the sub CA's, its signature the root's.
                        MakeCertificate(
                            {"fake-sub.crt", keys + "/root.key", "/CN=Broken Sub", kSubExtensions});
                        User(keys, kUserExtensions, "fake-sub.crt", "/root.key");
                    },
                    {"OpenSSL", "GnuTLS", "NSS"},
                    ""},
        BrokenChain{"ExpiredSubCA",
                    [](const std::string& keys) {
                        GoodRoot(keys);
                        CertificateRecipe sub("sub.crt", keys + "/sub.key", "/CN=Broken Sub",
                                              kSubExtensions, "root.crt", keys + "/root.key");
                        sub.startDate = "20200101000000Z";
                        sub.endDate = "20210101000000Z";
                        MakeCertificate(sub);
                        User(keys);
                    },
                    {"OpenSSL", "GnuTLS", "NSS"},
                    ""},
        BrokenChain{"LeafWithCATrue",
                    [](const std::string& keys) {
                        GoodRoot(keys);
                        GoodSub(keys);
                        User(keys, "basicConstraints = critical, CA:true\n" +
                                       Without(kUserExtensions, "basicConstraints = CA:false\n"));
                    },
                    {"NSS"},
                    ""},
        BrokenChain{"LeafWithoutSubjectAltName",
                    [](const std::string& keys) {
                        GoodRoot(keys);
                        GoodSub(keys);
                        User(keys, Without(kUserExtensions, "subjectAltName = DNS:localhost\n"));
                    },
                    {},
                    "user.crt has no subjectAltName"},
        BrokenChain{"NameOutsideTheSubCAsConstraints",
                    [](const std::string& keys) {
                        GoodRoot(keys);
                        GoodSub(keys, std::string(kSubExtensions) +
                                          "nameConstraints = critical, permitted;DNS:.lab.test\n");
                        User(keys);
                    },
                    {"OpenSSL", "GnuTLS", "NSS"},
                    ""}),
    CaseName());

} // namespace
} // namespace sealbright::test
