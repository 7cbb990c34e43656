// Who issued what, as every command finds it: hierarchies made with the built program and the real
// OpenSSL program (a sub CA renewed for a shorter and a longer time, a sub CA and a root renewed
// with a new key, a second sub CA made here and one signed for a CA server), with a leaf revoked
// before the change and one made and revoked after it. list, export, verify, revoke and crl give
// the same issuer and status for every certificate.

#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "process/RunAndCapture.h"
#include "x509/CertificateReader.h"
#include "x509/CrlReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

using Arguments = std::vector<std::string>;

// What every command should say of one certificate: its issuer ("" for a root) and its status.
struct Expected {
    std::string issuer;
    std::string status;
};

struct HierarchyCase {
    const char* name;
    // Run after the chain and the revocation of User, before the leaf "after" is made.
    std::vector<Arguments> change;
    // Where "after" is made: user's own arguments beyond its name.
    Arguments after;
    // By certificate; "sub_CA~" and "CA~" stand for the copy a renewal kept of sub_CA and CA.
    std::map<std::string, Expected> expected;
};

void PrintTo(const HierarchyCase& c, std::ostream* out) {
    *out << c.name;
}

// The kept copy of `name` in the folder: Certs/NAME.SERIAL.crt.
std::string KeptCopy(const std::string& name) {
    for (const auto& entry : fs::directory_iterator("Certs")) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(name + ".") && file.ends_with(".crt") &&
            file.find_first_not_of("0123456789ABCDEF", name.size() + 1) == file.size() - 4) {
            return file.substr(0, file.size() - 4);
        }
    }
    ADD_FAILURE() << "no kept copy of " << name;
    return name + ".missing";
}

std::string Resolved(const std::string& name) {
    return name.ends_with('~') ? KeptCopy(name.substr(0, name.size() - 1)) : name;
}

// A request made elsewhere, as a CA server makes its own: key and request with the OpenSSL
// program.
void MakeRequest(const std::string& commonName, const std::string& path) {
    const RunResult made = RunRealOpenSSL(
        {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         path + ".key", "-subj", "/CN=" + commonName, "-out", path});
    ASSERT_TRUE(made.Succeeded()) << made.output;
}

class Hierarchies : public ::testing::TestWithParam<HierarchyCase> {
protected:
    ScopedWorkingFolder folder_;
};

TEST_P(Hierarchies, EveryCommandFindsTheSameIssuerAndStatus) {
    const HierarchyCase& c = GetParam();
    const ProgramResult chain =
        RunSealbright({"chain", "--common-name", "a.lab.test", "--key-type", "p256", "--yes"});
    ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;
    const ProgramResult before =
        RunSealbright({"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"});
    ASSERT_EQ(before.exitStatus, 0) << before.out << before.err;
    MakeRequest("Other CA", "other.csr");
    for (const Arguments& arguments : c.change) {
        const ProgramResult changed = RunSealbright(arguments);
        ASSERT_EQ(changed.exitStatus, 0) << arguments[0] << "\n" << changed.out << changed.err;
    }
    Arguments user = {"user",           "--user-name", "after", "--common-name",
                      "after.lab.test", "--key-type",  "p256",  "--yes"};
    user.insert(user.end(), c.after.begin(), c.after.end());
    const ProgramResult made = RunSealbright(user);
    ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
    const ProgramResult revoked =
        RunSealbright({"revoke", "--name", "after", "--reason", "keyCompromise", "--yes"});
    ASSERT_EQ(revoked.exitStatus, 0) << revoked.out << revoked.err;

    std::map<std::string, Expected> expected;
    for (const auto& [name, what] : c.expected) {
        expected[Resolved(name)] = {Resolved(what.issuer), what.status};
    }

    // list: every certificate of the folder, under its issuer, with its status.
    const ProgramResult list = RunSealbright({"list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    std::set<std::string> listed;
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        const std::string name = entry["name"];
        listed.insert(name);
        ASSERT_TRUE(expected.contains(name)) << name;
        EXPECT_EQ(entry["issuer"].is_null() ? "" : entry["issuer"].get<std::string>(),
                  expected[name].issuer)
            << name;
        EXPECT_EQ(entry["status"], expected[name].status) << name;
    }
    EXPECT_EQ(listed.size(), expected.size());

    // crl: each authority in force whose key is here lists what its record holds as revoked.
    std::map<std::string, std::set<std::string>> revokedBy;
    for (const auto& [name, what] : expected) {
        if (what.status == "revoked") {
            const std::string issuer = what.issuer.substr(0, what.issuer.find('.'));
            revokedBy[issuer].insert(ReadCertificate("Certs/" + name + ".crt").serialHex);
        }
    }
    for (const auto& [authority, serials] : revokedBy) {
        const ProgramResult crl = RunSealbright({"crl", "--name", authority});
        ASSERT_EQ(crl.exitStatus, 0) << crl.out << crl.err;
        std::set<std::string> listedInCrl;
        for (const auto& entry : ReadCrl("Certs/" + authority + ".crl").revoked) {
            listedInCrl.insert(entry.serialHex);
        }
        for (const std::string& serial : serials) {
            EXPECT_TRUE(listedInCrl.contains(serial)) << authority << " " << serial;
        }
    }

    for (const auto& [name, what] : expected) {
        // The issuers, the nearest first, up to the root.
        std::string issuers;
        for (std::string issuer = what.issuer; !issuer.empty(); issuer = expected[issuer].issuer) {
            issuers += ReadCertificate("Certs/" + issuer + ".crt").pem;
        }
        const bool revokedHere = what.status == "revoked";
        // export: the chain file holds them; a revoked certificate is asked about first.
        if (!issuers.empty()) {
            const ProgramResult exported =
                RunSealbright({"export", "--name", name, "--chain", "--to", "out", "--yes"});
            ASSERT_EQ(exported.exitStatus, 0) << name << "\n" << exported.out << exported.err;
            EXPECT_EQ(ReadFile("out/" + name + ".chain.pem"), issuers) << name;
            // Without --yes and a terminal, a question is answered no.
            const ProgramResult refused =
                RunSealbright({"export", "--name", name, "--chain", "--to", "refused"});
            EXPECT_EQ(fs::exists("refused/" + name + ".chain.pem"), !revokedHere) << name;
            if (revokedHere) {
                EXPECT_NE(refused.err.find("Certs/" + name +
                                           ".crt is revoked (keyCompromise). Export it anyway?"),
                          std::string::npos)
                    << refused.out << refused.err;
            }
        }
        // verify: the same chain, which the CRLs published above reject where it is revoked.
        const ProgramResult verified = RunSealbright({"verify", "--name", name});
        // A kept copy's CRL is not published: the authority's CRL is signed by its new key.
        if (revokedHere && what.issuer.find('.') == std::string::npos) {
            EXPECT_EQ(verified.exitStatus, 1) << name << "\n" << verified.out;
            EXPECT_NE(verified.out.find("Certs/" + name + ".crt is revoked (keyCompromise)"),
                      std::string::npos)
                << verified.out;
        } else if (!revokedHere) {
            EXPECT_EQ(verified.exitStatus, 0) << name << "\n" << verified.out << verified.err;
        }
        // revoke: what is revoked is said to be so; what is in force finds its issuer's key.
        if (revokedHere) {
            const ProgramResult again = RunSealbright({"revoke", "--name", name, "--yes"});
            EXPECT_EQ(again.err, "Certs/" + name +
                                     ".crt is already revoked (keyCompromise): nothing changed.\n")
                << name;
        }
    }
}

class IssuerInForce : public CommandLineChain {};

// An authority that its issuer revoked, or that has ended, signs nothing: refused in words before
// anything runs, nothing written.
TEST_F(IssuerInForce, ARevokedOrEndedAuthoritySignsNothing) {
    MakeRequest("www.lab.test", "www.csr");
    // old_CA: a sub CA of the root that ended in 2021, made with the OpenSSL program's ca.
    MakeRequest("Old CA", "old.csr");
    WriteFile("ca.cnf", "[ca]\ndefault_ca = old\n[old]\ndatabase = old.index.txt\n"
                        "new_certs_dir = .\nserial = old.serial\npolicy = any\n"
                        "default_md = sha256\nx509_extensions = authority\n"
                        "[any]\ncommonName = supplied\n[authority]\n"
                        "basicConstraints = critical,CA:TRUE\n"
                        "keyUsage = critical,keyCertSign,cRLSign\n"
                        "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n");
    WriteFile("old.index.txt", "");
    WriteFile("old.serial", "1000\n");
    const RunResult old =
        RunRealOpenSSL({"ca", "-batch", "-config", "ca.cnf", "-cert", "Certs/CA.crt", "-keyfile",
                        "Certs/CA.key", "-in", "old.csr", "-out", "Certs/old_CA.crt", "-startdate",
                        "20200101000000Z", "-enddate", "20210101000000Z", "-notext"});
    ASSERT_TRUE(old.Succeeded()) << old.output;
    fs::copy_file("old.csr.key", "Certs/old_CA.key");
    const ProgramResult revoke =
        RunSealbright({"revoke", "--name", "sub_CA", "--reason", "keyCompromise", "--yes"});
    ASSERT_EQ(revoke.exitStatus, 0) << revoke.out << revoke.err;

    const std::string revoked = "Certs/sub_CA.crt is revoked (keyCompromise) in its issuer's "
                                "record: a revoked authority signs nothing, as clients refuse "
                                "what it signed\n";
    const std::string ended = "Certs/old_CA.crt ended on Jan  1 00:00:00 2021 GMT: an authority "
                              "that has ended signs nothing, as clients refuse what it signed. "
                              "Renew it first\n";
    const struct {
        Arguments arguments;
        std::string err;
        std::string notMade;
    } cases[] = {
        {{"user", "--user-name", "www2", "--common-name", "www2.lab.test", "--yes"},
         revoked,
         "Certs/www2.crt"},
        {{"sign", "--csr", "www.csr", "--name", "www", "--yes"}, revoked, "Certs/www.crt"},
        {{"renew", "--name", "User", "--yes"}, revoked, "Certs/User.crt"},
        {{"user", "--user-name", "www3", "--common-name", "www3.lab.test", "--sub-ca-name",
          "old_CA", "--yes"},
         ended,
         "Certs/www3.crt"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> entries = CertificateFolderEntries();
        const std::string kept = fs::exists(c.notMade) ? ReadFile(c.notMade) : "";
        const ProgramResult run = RunSealbright(c.arguments);
        EXPECT_EQ(run.exitStatus, 1) << c.arguments[0] << "\n" << run.out;
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
        EXPECT_EQ(CertificateFolderEntries(), entries) << c.arguments[0];
        EXPECT_EQ(fs::exists(c.notMade) ? ReadFile(c.notMade) : "", kept) << c.arguments[0];
    }
}

// A revoked certificate fails the handshake, with its reason, whatever the clients say; and
// export asks before it writes one.
TEST_F(IssuerInForce, ARevokedCertificateFailsTheHandshakeAndIsAskedAboutOnExport) {
    const ProgramResult passed = RunSealbright({"handshake", "--name", "User"});
    ASSERT_EQ(passed.exitStatus, 0) << passed.out << passed.err;
    const ProgramResult revoke =
        RunSealbright({"revoke", "--name", "User", "--reason", "keyCompromise", "--yes"});
    ASSERT_EQ(revoke.exitStatus, 0) << revoke.out << revoke.err;
    const ProgramResult handshake = RunSealbright({"handshake", "--name", "User"});
    EXPECT_EQ(handshake.exitStatus, 1);
    EXPECT_NE(
        handshake.out.find("\nHandshake rejected: Certs/User.crt is revoked (keyCompromise)\n"),
        std::string::npos)
        << handshake.out << handshake.err;

    const ProgramResult refused =
        RunSealbright({"export", "--name", "User", "--fullchain", "--to", "out"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("Certs/User.crt is revoked (keyCompromise). Export it anyway?\n"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists("out/User.fullchain.pem"));
    const ProgramResult exported =
        RunSealbright({"export", "--name", "User", "--fullchain", "--to", "out", "--yes"});
    EXPECT_EQ(exported.exitStatus, 0) << exported.out << exported.err;
    EXPECT_TRUE(fs::exists("out/User.fullchain.pem"));
}

// Renewing an authority for less time than what it signed and is in force asks first; a
// renewal that outlives them does not.
TEST_F(IssuerInForce, AnAuthorityRenewedShorterThanWhatItSignedAsksFirst) {
    const std::string subCA = ReadFile("Certs/sub_CA.crt");
    const ProgramResult asked = RunSealbright({"renew", "--name", "sub_CA", "--days", "200"});
    EXPECT_EQ(asked.exitStatus, 1);
    EXPECT_NE(asked.err.find("Certs/sub_CA.crt would end on "), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find(", and the certificate in force that it signed then ends after its "
                             "issuer (the last on "),
              std::string::npos)
        << asked.err;
    EXPECT_EQ(ReadFile("Certs/sub_CA.crt"), subCA);

    const ProgramResult longer = RunSealbright({"renew", "--name", "sub_CA", "--days", "1000"});
    EXPECT_EQ(longer.exitStatus, 0) << longer.out << longer.err;
    EXPECT_EQ(longer.err.find("after its issuer"), std::string::npos) << longer.err;
}

// A hierarchy made elsewhere, copied into Certs: list places each certificate under its issuer,
// export writes its issuers and verify checks that chain, at any depth its path lengths allow.
TEST(HierarchiesMadeElsewhere, ExportAndVerifyAsTheChainTheyAre) {
    ScopedWorkingFolder folder;
    fs::create_directory("Certs");
    // Two levels, as easy-rsa makes them: its root signs the server's certificate.
    const std::string pki = (fs::current_path() / "pki").string();
    const std::vector<std::string> environment = {"EASYRSA_PKI=" + pki, "EASYRSA_BATCH=1",
                                                  "EASYRSA_ALGO=ec", "EASYRSA_CURVE=prime256v1"};
    for (const std::vector<std::string>& step : {std::vector<std::string>{"init-pki"},
                                                 {"build-ca", "nopass"},
                                                 {"build-server-full", "www.lab.test", "nopass"}}) {
        std::vector<std::string> arguments = {"/usr/share/easy-rsa/easyrsa"};
        arguments.insert(arguments.end(), step.begin(), step.end());
        const RunResult run = RunAndCapture({arguments, std::nullopt, environment});
        ASSERT_TRUE(run.Succeeded()) << step[0] << "\n" << run.output;
    }
    fs::copy_file(pki + "/ca.crt", "Certs/easy_root.crt");
    fs::copy_file(pki + "/issued/www.lab.test.crt", "Certs/easy_www.crt");
    // Four levels: a root, two authorities below it (path lengths 1 and 0), a leaf. The OpenSSL
    // program reads ./openssl.cfg, as the operations make it.
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    WriteFile("ext.cnf", "[top]\nbasicConstraints = critical,CA:TRUE,pathlen:1\n"
                         "keyUsage = critical,keyCertSign,cRLSign\n"
                         "[bottom]\nbasicConstraints = critical,CA:TRUE,pathlen:0\n"
                         "keyUsage = critical,keyCertSign,cRLSign\n"
                         "[leaf]\nbasicConstraints = critical,CA:FALSE\n"
                         "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n"
                         "subjectAltName = DNS:deep.lab.test\n");
    const RunResult root =
        RunRealOpenSSL({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-keyout", "deep_root.key", "-subj", "/CN=Deep Root", "-days",
                        "3650", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign", "-out", "Certs/deep_root.crt"});
    ASSERT_TRUE(root.Succeeded()) << root.output;
    const struct {
        const char* name;
        const char* issuer;
        const char* section;
        const char* days;
    } levels[] = {{"deep_top", "deep_root", "top", "3000"},
                  {"deep_bottom", "deep_top", "bottom", "2000"},
                  {"deep_leaf", "deep_bottom", "leaf", "300"}};
    for (const auto& level : levels) {
        const std::string name = level.name;
        MakeRequest(name, name + ".csr");
        fs::rename(name + ".csr.key", name + ".key");
        const RunResult signedOne = RunRealOpenSSL(
            {"x509", "-req", "-in", name + ".csr", "-CA",
             "Certs/" + std::string(level.issuer) + ".crt", "-CAkey",
             std::string(level.issuer) + ".key", "-CAcreateserial", "-days", level.days, "-extfile",
             "ext.cnf", "-extensions", level.section, "-out", "Certs/" + name + ".crt"});
        ASSERT_TRUE(signedOne.Succeeded()) << signedOne.output;
    }

    const std::map<std::string, std::vector<std::string>> chains = {
        {"easy_root", {}},
        {"easy_www", {"easy_root"}},
        {"deep_root", {}},
        {"deep_top", {"deep_root"}},
        {"deep_bottom", {"deep_top", "deep_root"}},
        {"deep_leaf", {"deep_bottom", "deep_top", "deep_root"}}};
    const ProgramResult list = RunSealbright({"list", "--json"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        const std::vector<std::string>& chain = chains.at(entry["name"]);
        EXPECT_EQ(entry["issuer"].is_null() ? "" : entry["issuer"].get<std::string>(),
                  chain.empty() ? "" : chain.front())
            << entry;
        EXPECT_EQ(entry["status"], "valid") << entry;
    }
    for (const auto& [name, chain] : chains) {
        if (!chain.empty()) {
            std::string issuers;
            for (const std::string& issuer : chain) {
                issuers += ReadCertificate("Certs/" + issuer + ".crt").pem;
            }
            const ProgramResult exported =
                RunSealbright({"export", "--name", name, "--chain", "--to", "out", "--yes"});
            ASSERT_EQ(exported.exitStatus, 0) << name << "\n" << exported.out << exported.err;
            EXPECT_EQ(ReadFile("out/" + name + ".chain.pem"), issuers) << name;
        }
        // The chain checked is that one: GnuTLS and NSS accept it. OpenSSL's strict check also
        // refuses easy-rsa's root, whose basicConstraints is not critical.
        const ProgramResult verified = RunSealbright({"verify", "--name", name});
        const bool easy = name.starts_with("easy");
        EXPECT_EQ(verified.exitStatus, easy && name != "easy_root" ? 1 : 0)
            << name << "\n"
            << verified.out << verified.err;
        for (const char* verifier : {"GnuTLS", "NSS"}) {
            const std::size_t line = verified.out.find(std::string("\n") + verifier + " ");
            ASSERT_NE(line, std::string::npos) << verified.out;
            EXPECT_EQ(verified.out.substr(verified.out.find('\n', line + 1) - 4, 4), ": OK")
                << name << "\n"
                << verified.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Hierarchies,
    testing::Values(HierarchyCase{"SubRenewedShorter",
                                  {{"renew", "--name", "sub_CA", "--days", "200", "--yes"}},
                                  {},
                                  {{"CA", {"", "valid"}},
                                   {"sub_CA", {"CA", "valid"}},
                                   {"sub_CA~", {"CA", "superseded"}},
                                   {"User", {"sub_CA", "revoked"}},
                                   {"after", {"sub_CA", "revoked"}}}},
                    HierarchyCase{"SubRenewedLonger",
                                  {{"renew", "--name", "sub_CA", "--days", "3000", "--yes"}},
                                  {},
                                  {{"CA", {"", "valid"}},
                                   {"sub_CA", {"CA", "valid"}},
                                   {"sub_CA~", {"CA", "superseded"}},
                                   {"User", {"sub_CA", "revoked"}},
                                   {"after", {"sub_CA", "revoked"}}}},
                    HierarchyCase{"SubRenewedWithANewKey",
                                  {{"renew", "--name", "sub_CA", "--new-key", "--yes"}},
                                  {},
                                  {{"CA", {"", "valid"}},
                                   {"sub_CA", {"CA", "valid"}},
                                   {"sub_CA~", {"CA", "superseded"}},
                                   {"User", {"sub_CA~", "revoked"}},
                                   {"after", {"sub_CA", "revoked"}}}},
                    HierarchyCase{"RootRenewedWithANewKey",
                                  {{"renew", "--name", "CA", "--new-key", "--yes"}},
                                  {},
                                  {{"CA", {"", "valid"}},
                                   {"CA~", {"", "superseded"}},
                                   {"sub_CA", {"CA~", "valid"}},
                                   {"User", {"sub_CA", "revoked"}},
                                   {"after", {"sub_CA", "revoked"}}}},
                    HierarchyCase{"SecondSubCAMadeHere",
                                  {{"sub", "--sub-ca-name", "other_CA", "--common-name", "Other CA",
                                    "--key-type", "p256", "--yes"}},
                                  {"--sub-ca-name", "other_CA"},
                                  {{"CA", {"", "valid"}},
                                   {"sub_CA", {"CA", "valid"}},
                                   {"other_CA", {"CA", "valid"}},
                                   {"User", {"sub_CA", "revoked"}},
                                   {"after", {"other_CA", "revoked"}}}},
                    HierarchyCase{
                        "SecondSubCASignedForACAServer",
                        {{"sign", "--csr", "other.csr", "--sub-ca", "--name", "other_CA", "--yes"}},
                        {},
                        {{"CA", {"", "valid"}},
                         {"sub_CA", {"CA", "valid"}},
                         {"other_CA", {"CA", "valid"}},
                         {"User", {"sub_CA", "revoked"}},
                         {"after", {"sub_CA", "revoked"}}}}),
    [](const testing::TestParamInfo<HierarchyCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace sealbright::test
