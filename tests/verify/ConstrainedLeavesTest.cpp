// Name constraints as the verifiers hold them and as Sealbright holds them before it signs: leaves
// made by hand below a sub CA made by the operations, verified by OpenSSL, GnuTLS and NSS, and the
// same names asked of "Sign Request...", which signs only what every verifier accepts.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "operations/ChainOperations.h"
#include "operations/SignRequestOperation.h"
#include "report/OperationLog.h"
#include "verify/ChainVerification.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace sealbright::test {
namespace {

using test::PrintTo;

struct ConstrainedCase {
    std::string name;
    std::string subCA;   // "dns_CA", permitted .lab.test; "ip_CA", permitted 10.0.0.0/8
    std::string subject; // the leaf's common name
    std::string names;   // its subjectAltName value; empty: none
    // The verdicts of OpenSSL, GnuTLS and NSS, and whether Sealbright signs a request for it.
    bool openssl = false;
    bool gnutls = false;
    bool nss = false;
    bool signs = false;
};

// The root and two constrained sub CAs, made once by the operations with P-256 keys.
class ConstrainedLeaves : public testing::TestWithParam<ConstrainedCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<ScopedWorkingFolder>();
        CertParameters parameters = Parameters("");
        parameters.CommonName = "Lab Root";
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(GenerateRootCA(parameters, log, dialogs, nullptr).succeeded) << log.Text();
        for (const auto& [name, permitted] :
             {std::pair{"dns_CA", ".lab.test"}, std::pair{"ip_CA", "10.0.0.0/8"}}) {
            CertParameters sub = Parameters(name);
            sub.CommonName = std::string("Lab ") + name;
            sub.Options.Constraints = NameConstraintsChoice::List;
            sub.Options.PermittedNames = {permitted};
            ASSERT_TRUE(GenerateSubCA(sub, log, dialogs, nullptr).succeeded) << log.Text();
        }
        RealOpenSSLOutput({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-out", "leaf.key"});
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static CertParameters Parameters(const std::string& subCA) {
        CertParameters parameters = P256TestParameters();
        parameters.EmailAddress.clear();
        parameters.ValidityCA = "30";
        if (!subCA.empty()) {
            parameters.SubCAName = subCA;
        }
        return parameters;
    }

    static std::unique_ptr<ScopedWorkingFolder> folder_;
};
std::unique_ptr<ScopedWorkingFolder> ConstrainedLeaves::folder_;

TEST_P(ConstrainedLeaves, SealbrightSignsWhatEveryVerifierAccepts) {
    const ConstrainedCase& c = GetParam();
    const std::string request = c.name + ".csr";
    const std::string leaf = c.name + ".pem";
    std::string configuration = "[req]\ndistinguished_name = dn\nprompt = no\n"
                                "req_extensions = asked\n[dn]\nCN = " +
                                c.subject +
                                "\n[asked]\n[leaf]\nbasicConstraints = CA:false\n"
                                "keyUsage = digitalSignature\n"
                                "extendedKeyUsage = serverAuth\n"
                                "subjectKeyIdentifier = hash\n"
                                "authorityKeyIdentifier = keyid:always\n";
    if (!c.names.empty()) {
        configuration += "subjectAltName = " + c.names + "\n";
        configuration.insert(configuration.find("[leaf]"), "subjectAltName = " + c.names + "\n");
    }
    WriteFile(c.name + ".cnf", configuration);
    RealOpenSSLOutput(
        {"req", "-new", "-config", c.name + ".cnf", "-key", "leaf.key", "-out", request});
    // The leaf as the sub CA's key signs it by hand, whatever its names.
    RealOpenSSLOutput({"x509", "-req", "-in", request, "-CA", "Certs/" + c.subCA + ".crt", "-CAkey",
                       "Certs/" + c.subCA + ".key", "-set_serial", "7", "-days", "7", "-extfile",
                       c.name + ".cnf", "-extensions", "leaf", "-out", leaf});

    const ChainVerification verification = VerifyChain(
        {leaf, "Certs/" + c.subCA + ".crt", "Certs/CA.crt"}, FindVerifierPrograms(), nullptr);
    ASSERT_TRUE(verification.error.empty()) << verification.error;
    ASSERT_EQ(verification.verdicts.size(), 3u);
    const bool expected[] = {c.openssl, c.gnutls, c.nss};
    for (std::size_t i = 0; i < 3; ++i) {
        const VerifierVerdict& verdict = verification.verdicts[i];
        ASSERT_TRUE(verdict.found)
            << verdict.name << " is not installed (" << verdict.package << ")";
        EXPECT_EQ(verdict.accepted, expected[i]) << verdict.name << ": " << verdict.verdict;
    }

    SignRequestChoice choice;
    choice.request = request;
    TextLog log;
    ScriptedDialogs dialogs;
    std::string refusal;
    bool signedIt = false;
    try {
        signedIt = SignRequest(Parameters(c.subCA), choice, log, dialogs, nullptr).succeeded;
        for (const std::string& message : dialogs.messages) {
            refusal += message;
        }
    } catch (const InputError& error) {
        refusal = error.what();
    }
    EXPECT_EQ(signedIt, c.signs) << log.Text() << refusal;
    if (c.signs) {
        EXPECT_TRUE(IsSignedBy(ReadCertificate("Certs/" + c.name + ".crt"),
                               ReadCertificate("Certs/" + c.subCA + ".crt")));
    } else {
        EXPECT_NE(refusal.find("name constraints"), std::string::npos) << refusal;
        EXPECT_FALSE(std::filesystem::exists("Certs/" + c.name + ".crt"));
    }
}

// A sub CA permitted DNS suffixes alone excludes every address, so that every verifier refuses an
// address below it; one permitted addresses alone excludes no DNS name (GnuTLS would then refuse
// every leaf with a common name), so verifiers accept any DNS name below it and only Sealbright's
// own check refuses it. A leaf without a DNS name is held by its common name: GnuTLS and NSS refuse
// one that is no host name inside the DNS subtrees, so Sealbright does not sign it.
INSTANTIATE_TEST_SUITE_P(
    Leaves, ConstrainedLeaves,
    testing::Values(
        ConstrainedCase{"IPv4", "dns_CA", "www.lab.test", "IP:127.0.0.1"},
        ConstrainedCase{"IPv6", "dns_CA", "www.lab.test", "IP:::1"},
        ConstrainedCase{"HostAndAddress", "dns_CA", "www.lab.test", "DNS:www.lab.test, IP:8.8.8.8"},
        ConstrainedCase{"OtherHost", "dns_CA", "www.google.com", "DNS:www.google.com"},
        ConstrainedCase{"HostInside", "dns_CA", "www.lab.test", "DNS:www.lab.test", true, true,
                        true, true},
        ConstrainedCase{"CommonNameOfOneLabel", "dns_CA", "x", "", true, false, false, false},
        ConstrainedCase{"CommonNameNoHostName", "dns_CA", "CA:TRUE", "", true, false, false, false},
        ConstrainedCase{"CommonNameOf64Letters", "dns_CA", std::string(64, 'a'), "", true, false,
                        false, false},
        ConstrainedCase{"HostBelowAddresses", "ip_CA", "www.google.com", "DNS:www.google.com", true,
                        true, true, false},
        ConstrainedCase{"AddressInside", "ip_CA", "10.0.0.5", "IP:10.0.0.5", true, true, true,
                        true}),
    CaseName());

} // namespace
} // namespace sealbright::test
