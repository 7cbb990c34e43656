// "sealbright revoke", "sealbright crl" and the CRL address as users run them: the built program
// in a temporary folder, the real OpenSSL program behind it.

#include "ProgramRun.h"
#include "TestSupport.h"
#include "x509/CrlReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace sealbright::test {
namespace {

// Each test starts in CommandLineChain's fresh folder, with its localhost chain already made.
class RevokeCommand : public CommandLineChain {};

// The steps build on each other: User is revoked, `list` then shows only User revoked, and a
// second revoke is refused while keeping the first reason. `crl` then publishes the CRL, and
// `verify` reports the revocation.
TEST_F(RevokeCommand, RevokesPublishesAndVerifies) {
    const ProgramResult revoke =
        RunSealbright({"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"});
    ASSERT_EQ(revoke.exitStatus, 0) << revoke.out << revoke.err;
    EXPECT_NE(revoke.out.find("Certs/User.crt revoked (keyCompromise)\n"), std::string::npos)
        << revoke.out;

    const ProgramResult list = RunSealbright({"list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        EXPECT_EQ(entry["status"], entry["name"] == "User" ? "revoked" : "valid") << entry;
    }

    const ProgramResult again = RunSealbright({"revoke", "--name", "User", "--yes"});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.err, "Certs/User.crt is already revoked (keyCompromise): nothing changed.\n");

    const ProgramResult crl = RunSealbright({"crl", "--days", "14"});
    ASSERT_EQ(crl.exitStatus, 0) << crl.out << crl.err;
    EXPECT_NE(crl.out.find("Certs/sub_CA.crl published: 1 revoked certificate, next update by "),
              std::string::npos)
        << crl.out;
    EXPECT_TRUE(std::filesystem::is_regular_file("Certs/sub_CA.crl"));
    // --days is the CRL's own: its next update, whatever a certificate's validity would be.
    const CrlFacts published = ReadCrl("Certs/sub_CA.crl");
    ASSERT_TRUE(published.nextUpdate);
    // 14 days is 14 × 86400 = 1209600 seconds between thisUpdate and nextUpdate.
    EXPECT_EQ(*published.nextUpdate - published.thisUpdate, 14 * 86400);

    const ProgramResult verify = RunSealbright({"verify"});
    // Exit 1 because a certificate of the chain is revoked, and the report names it with its
    // reason.
    EXPECT_EQ(verify.exitStatus, 1);
    EXPECT_NE(verify.out.find("\nCerts/User.crt is revoked (keyCompromise)\n"), std::string::npos)
        << verify.out;
}

TEST_F(RevokeCommand, RefusesInWords) {
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string err;
    } cases[] = {
        {{"revoke", "--name", "User", "--reason", "stolen", "--yes"},
         1,
         "\"stolen\" is no reason for a revocation: give unspecified, keyCompromise, superseded, "
         "cessationOfOperation or affiliationChanged.\n"},
        {{"revoke", "--yes"}, 1, "Name the certificate to revoke: --name NAME.\n"},
        {{"revoke", "--name", "CA", "--yes"},
         1,
         "Certs/CA.crt is a root: no authority above it can revoke it. Remove it from the trust "
         "stores instead.\n"},
        // Without --yes and without a terminal, the question stops it.
        {{"revoke", "--name", "User"}, 1, ""},
        {{"user", "--common-name", "www.lab.test", "--crl-url", "http://crl.lab.test/$x", "--yes"},
         2,
         "sealbright: option '--crl-url': The CRL address must not contain \"$\", which OpenSSL's "
         "configuration would take apart: write it as %24\n"},
    };
    // Snapshot of the sub CA's record before any case. Every case must leave it byte for byte
    // unchanged, whether it exits 1 (a refusal) or 2 (an option rejected while parsing).
    const std::string record = ReadFile("Certs/sub_CA.index.txt");
    for (const auto& c : cases) {
        const ProgramResult result = RunSealbright(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.arguments[0] << " " << result.err;
        // An empty expected text checks only the exit status. Otherwise the message must start
        // standard error, and more text may follow.
        if (!c.err.empty()) {
            EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
        }
        EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
    }
}

} // namespace
} // namespace sealbright::test
