// The chain verified against the CRLs of the folder: a certificate its issuer revoked and
// published is rejected by every verifier, and the verdict names it with its reason.

#include "CaseName.h"
#include "TestChains.h"
#include "TestSupport.h"
#include "operations/RevocationOperations.h"
#include "verify/ChainVerification.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace sealbright::test {
namespace {

using test::PrintTo;

// Every helper in this file uses the default chain parameters with ECDSA P-256 keys, so revoking
// and publishing act on the same chain that MakeChainWithOperations built from them.
CertParameters P256ChainParameters() {
    CertParameters parameters = DefaultChainParameters();
    parameters.Options.Key = KeyType::EcdsaP256;
    return parameters;
}

// Records the revocation of `name` with `reason`; its ASSERT ends only this helper on failure, and
// the failure is still reported for the test.
void Revoke(const std::string& name, const std::string& reason) {
    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(
        RevokeCertificate(P256ChainParameters(), name, reason, log, dialogs, nullptr).succeeded)
        << log.Text();
}

// Writes the CRL of `authority` from the revocations recorded so far, so the order of Revoke and
// Publish in a case decides what the CRL lists.
void Publish(const std::string& authority) {
    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(PublishCrl(P256ChainParameters(), authority, "30", log, dialogs, nullptr).succeeded)
        << log.Text();
}

// `arrange` runs after the chain is made and before verification; `checked` names the certificate
// whose chain is verified, and an empty `revoked` means every verifier must accept it.
struct CrlCase {
    std::string name;
    std::function<void()> arrange;
    std::string checked; // the certificate verified
    std::string revoked; // the line that names the revoked certificate; empty: accepted
};

class CrlVerification : public testing::TestWithParam<CrlCase> {};

TEST_P(CrlVerification, HoldsTheFoldersCrlsAgainstTheChain) {
    const CrlCase& c = GetParam();
    const ScopedWorkingFolder folder;
    MakeChainWithOperations(P256ChainParameters());
    // Runs after MakeChainWithOperations because it revokes and publishes against the chain just
    // written.
    c.arrange();
    const VerifierPrograms programs = FindVerifierPrograms();
    // These are checked first so that a missing program fails with the package to install, instead
    // of showing up as a rejected chain.
    ASSERT_FALSE(programs.certtool.empty()) << "certtool (gnutls-bin) is not installed";
    ASSERT_FALSE(programs.certutil.empty()) << "certutil (libnss3-tools) is not installed";

    // For "User", ChainOf gives the leaf with its sub CA and root, and all three verifiers check
    // that chain against the folder's CRLs.
    const ChainVerification verification = VerifyChain(ChainOf(c.checked).paths, programs, nullptr);
    const std::vector<std::string> lines = VerificationLines(verification);
    // The lines are joined before the assertions so that any failure below can print them all.
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    ASSERT_TRUE(verification.error.empty()) << verification.error;
    ASSERT_EQ(verification.verdicts.size(), 3u);
    if (c.revoked.empty()) {
        EXPECT_TRUE(verification.Accepted()) << text;
        EXPECT_EQ(VerificationSummary(verification), "Chain verified by OpenSSL, GnuTLS and NSS");
        return;
    }
    EXPECT_FALSE(verification.Accepted());
    for (const VerifierVerdict& verdict : verification.verdicts) {
        EXPECT_FALSE(verdict.accepted) << verdict.name << ": " << verdict.verdict;
        std::string words = verdict.verdict;
        // The text is lowercased so that each verifier's own wording of "revoked" matches,
        // whatever its case.
        std::transform(words.begin(), words.end(), words.begin(), ::tolower);
        EXPECT_NE(words.find("revoked"), std::string::npos) << verdict.name << ": " << words;
    }
    // The line naming the revoked certificate must appear word for word among the lines and again
    // after "Chain rejected: " in the summary.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.revoked), lines.end()) << text;
    EXPECT_EQ(VerificationSummary(verification), "Chain rejected: " + c.revoked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrlVerification,
    testing::Values(CrlCase{"RevokedLeaf",
                            [] {
                                // The revocation comes first, so the sub CA's CRL lists the leaf.
                                Revoke("User", "keyCompromise");
                                Publish("sub_CA");
                            },
                            "User", "Certs/User.crt is revoked (keyCompromise)"},
                    CrlCase{"AnotherLeafRevoked",
                            [] {
                                // The CRL is published first, so the revocation recorded after it
                                // is not in it and the chain is accepted.
                                Publish("sub_CA");
                                // Revoked in the record only: the CRL published before does not
                                // list it.
                                Revoke("User", "superseded");
                            },
                            "User", ""},
                    CrlCase{"RevokedSubCAWithEveryLevelsCrl",
                            [] {
                                // The root's CRL lists the sub CA, and the sub CA's own CRL is
                                // also there, so the rejection comes from the sub CA being revoked
                                // rather than from a missing CRL.
                                Revoke("sub_CA", "cessationOfOperation");
                                Publish("CA");
                                Publish("sub_CA");
                            },
                            "User", "Certs/sub_CA.crt is revoked (cessationOfOperation)"},
                    CrlCase{"ValidLeafWithEveryLevelsCrl",
                            [] {
                                // Both levels have a CRL and nothing is revoked, so every verifier
                                // accepts the chain.
                                Publish("CA");
                                Publish("sub_CA");
                            },
                            "User", ""}),
    CaseName());

} // namespace
} // namespace sealbright::test
