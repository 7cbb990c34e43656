// "sealbright renew" as users run it: the built program on a chain the real OpenSSL program made,
// the old certificate listed as superseded afterwards; the key's and the issuer's passwords from
// their files and never in the command history; a question of advice without a terminal ends
// it with nothing changed.

#include "CaseName.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

using test::PrintTo;

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

constexpr const char* kChainPassword = "chain pass phrase";

// Every file of the certificate folder and what it holds.
std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator("Certs")) {
        files[entry.path().string()] = ReadFile(entry.path());
    }
    return files;
}

struct RenewCase {
    std::string name;
    bool encrypted;      // the chain's keys under kChainPassword
    Arguments arguments; // after "renew"
    int exitStatus;
    std::string output; // a part of standard output (0) or standard error (1)
};

class RenewCommand : public testing::TestWithParam<RenewCase> {};

TEST_P(RenewCommand, RenewsOrChangesNothing) {
    const RenewCase& c = GetParam();
    ScopedWorkingFolder folder;
    WritePrivateFile("chain.txt", std::string(kChainPassword) + "\n");
    Arguments chain = {"chain", "--common-name", "www.lab.test", "--key-type", "p256", "--yes"};
    if (c.encrypted) {
        chain.insert(chain.end(), {"--password-file", "chain.txt"});
    }
    ASSERT_EQ(RunSealbright(chain).exitStatus, 0);
    const CertificateFacts old = ReadCertificate("Certs/User.crt");
    const std::map<std::string, std::string> before = Files();

    Arguments arguments = {"renew"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = RunSealbright(arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    EXPECT_NE((c.exitStatus == 0 ? result.out : result.err).find(c.output), std::string::npos)
        << result.out << result.err;
    if (c.exitStatus != 0) {
        EXPECT_EQ(Files(), before);
        return;
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile("sealbright-commands.log").find(kChainPassword), std::string::npos);

    const ProgramResult list = RunSealbright({"list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    std::map<std::string, std::string> statuses;
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        statuses[entry["name"]] = entry["status"];
    }
    EXPECT_EQ(statuses["User." + old.serialHex], "superseded") << list.out;
    EXPECT_EQ(statuses["User"], "valid") << list.out;
    EXPECT_EQ(RunRealOpenSSL({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                              "Certs/sub_CA.crt", "Certs/User.crt"})
                  .output,
              "Certs/User.crt: OK\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenewCommand,
    testing::Values(
        RenewCase{"OwnLifetime", false, {"--name", "User"}, 0, "Certs/User.crt renewed: serial "},
        RenewCase{"KeyAndIssuerPasswords",
                  true,
                  {"--name", "User", "--password-file", "chain.txt", "--issuer-password-file",
                   "chain.txt"},
                  0,
                  ", superseded\n"},
        // The new key has no password; the issuer's opens the sub CA's key.
        RenewCase{"NewKeyWithTheIssuersPassword",
                  true,
                  {"--name", "User", "--new-key", "--issuer-password-file", "chain.txt"},
                  0,
                  ", and its key as Certs/User."},
        RenewCase{"LongServerValidityAsksWithoutTerminal",
                  false,
                  {"--name", "User", "--days", "900"},
                  1,
                  "Apple platforms reject TLS server certificates valid for more than 825 days"},
        RenewCase{"KeyWithoutItsPassword",
                  true,
                  {"--name", "User", "--issuer-password-file", "chain.txt"},
                  1,
                  "Certs/User.key cannot be read without a password"}),
    CaseName());

} // namespace
} // namespace sealbright::test
