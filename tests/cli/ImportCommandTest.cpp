// "sealbright import" as users run it: hierarchies made by the peers' own tools (mkcert, cfssl,
// easy-rsa), by `openssl pkcs12 -export` and by a hand-kept `openssl ca` folder, taken in,
// grown with a sub CA and a leaf that `openssl verify` accepts against the peer's own root file;
// and the refusals, each leaving every file as it was.

#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// The easy-rsa script the easy-rsa test runs through Peer; that test is skipped when the file is
// absent.
constexpr const char* kEasyRsa = "/usr/share/easy-rsa/easyrsa";

// A peer's tool in the working folder, with the variables it is pointed with.
ProgramResult Peer(const Arguments& command) {
    // Runs through /usr/bin/env, so leading NAME=value entries set the tool's environment and the
    // first other entry names the tool: {"CAROOT=/x/peer", "mkcert", ...} runs mkcert with CAROOT
    // set.
    return RunningProgram("/usr/bin/env", command).Finish();
}

// Needs at least one argument, since the failure message names arguments[0], the subcommand.
void ExpectRun(const Arguments& arguments) {
    const ProgramResult result = RunSealbright(arguments);
    // A failed ASSERT returns from this helper only, so the caller's later checks still run.
    ASSERT_EQ(result.exitStatus, 0) << arguments[0] << ": " << result.out << result.err;
}

// What OpenSSL's verify says of `leaf` against the peer's own root file.
std::string Verified(const std::string& root, const std::string& leaf,
                     const std::string& untrusted = {}) {
    // Builds `openssl verify -CAfile root [-untrusted untrusted] leaf`: the root is the only trust
    // anchor, an intermediate such as Certs/sub_CA.crt goes in through -untrusted, and the leaf
    // comes last, after the options.
    Arguments arguments = {"verify", "-CAfile", root};
    if (!untrusted.empty()) {
        arguments.insert(arguments.end(), {"-untrusted", untrusted});
    }
    arguments.push_back(leaf);
    // Only the output is returned; callers compare it with "LEAF: OK\n", which OpenSSL prints when
    // the chain checks out.
    return RunRealOpenSSL(arguments).output;
}

// The certificate's DER, as the OpenSSL program reads it, whatever the file's encoding.
std::string Fingerprint(const std::string& file) {
    // Both sides of a comparison pass through the same command, so equal text means the same
    // certificate.
    return RealOpenSSLOutput({"x509", "-in", file, "-noout", "-fingerprint", "-sha256"});
}

// The name, status and revocation reason of each certificate `list` shows.
std::map<std::string, std::string> Listed() {
    const ProgramResult list = RunSealbright({"list", "--json"});
    std::map<std::string, std::string> listed;
    // nlohmann::json::parse throws on output that is not JSON, which fails the test; a name listed
    // twice keeps its last status.
    for (const nlohmann::json& entry : nlohmann::json::parse(list.out)) {
        listed[entry["name"]] = entry["status"];
    }
    return listed;
}

// A P-256 root and an issuing CA under it, and a leaf the issuing CA signs, made with the
// OpenSSL program in peer/.
void MakeOpenSSLHierarchy() {
    // Every file goes under peer/, a directory that FolderFiles never scans.
    fs::create_directories("peer");
    // The OpenSSL program's `req` wants a configuration; the tests' own has none.
    WriteFile("openssl.cfg", "[req]\ndistinguished_name = dn\n[dn]\n");
    // A self-signed root: -x509 with -newkey makes and signs the certificate at once, -nodes
    // leaves the key unencrypted, and CA:TRUE carries no pathlen, so this root may sign further
    // CAs.
    RealOpenSSLOutput({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "peer/root.key", "-out", "peer/root.crt", "-subj",
                       "/CN=Elsewhere Root", "-days", "3650", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"});
    RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "peer/sub.key", "-out", "peer/sub.csr", "-subj",
                       "/CN=Elsewhere Issuing CA"});
    // pathlen:0 lets the issuing CA sign leaves but no further CA.
    WriteFile("peer/sub.ext", "basicConstraints=critical,CA:TRUE,pathlen:0\n"
                              "keyUsage=critical,keyCertSign,cRLSign\n");
    // The root signs this request with serial 7, so peer/sub.crt chains to peer/root.crt.
    RealOpenSSLOutput({"x509", "-req", "-in", "peer/sub.csr", "-CA", "peer/root.crt", "-CAkey",
                       "peer/root.key", "-set_serial", "7", "-days", "1800", "-extfile",
                       "peer/sub.ext", "-out", "peer/sub.crt"});
    RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "peer/leaf.key", "-out", "peer/leaf.csr", "-subj",
                       "/CN=leaf.lab.test"});
    // CA:FALSE marks the leaf as no authority, which the leaf-given-as-CA refusal depends on.
    WriteFile("peer/leaf.ext", "basicConstraints=CA:FALSE\nsubjectAltName=DNS:leaf.lab.test\n");
    // Signed by the issuing CA, not the root: verifying it needs peer/sub.crt beside
    // peer/root.crt, and importing it with only the root in Certs is refused for its missing
    // issuer.
    RealOpenSSLOutput({"x509", "-req", "-in", "peer/leaf.csr", "-CA", "peer/sub.crt", "-CAkey",
                       "peer/sub.key", "-set_serial", "0x1234", "-days", "300", "-extfile",
                       "peer/leaf.ext", "-out", "peer/leaf.crt"});
}

class ImportCommand : public testing::Test {
protected:
    // Constructed before each test body and destroyed after it, as a fixture member; all paths
    // below are relative to the current working folder.
    ScopedWorkingFolder folder_;
};

TEST_F(ImportCommand, MkcertRootSignsLeavesAloneAndSaysWhyNoSubCAOrCrl) {
    // mkcert is looked for only at this path; without it the test is skipped, not failed.
    if (!fs::exists("/usr/bin/mkcert")) {
        GTEST_SKIP() << "mkcert is not installed (Debian package mkcert)";
    }
    // CAROOT points mkcert at peer/, where it keeps rootCA.pem and rootCA-key.pem; the leaf it
    // issues, mk.pem, lands in the working folder.
    const std::string caroot = "CAROOT=" + (fs::current_path() / "peer").string();
    const ProgramResult made = Peer({caroot, "mkcert", "-ecdsa", "-cert-file", "mk.pem",
                                     "-key-file", "mk-key.pem", "mk.lab.test"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    ExpectRun({"import", "--ca", "peer/rootCA.pem", "--key", "peer/rootCA-key.pem"});
    EXPECT_EQ(Fingerprint("Certs/CA.crt"), Fingerprint("peer/rootCA.pem"));
    // No group or other permission bits may be set: for mode 0600, 0600 & 0077 is 0, while 0644
    // leaves 044.
    EXPECT_EQ(FileMode("Certs/CA.key") & 0077u, 0u);

    // --sub-ca-name CA has the imported root sign the leaf directly, since this root allows no sub
    // CA.
    ExpectRun({"user", "--sub-ca-name", "CA", "--common-name", "www.lab.test", "--key-type", "p256",
               "--yes"});
    EXPECT_EQ(Verified("peer/rootCA.pem", "Certs/User.crt"), "Certs/User.crt: OK\n");

    // Both refusals exit 1 and make no file: the root's path length of 0 stops a sub CA, and a
    // keyUsage without cRLSign stops a CRL.
    const ProgramResult sub = RunSealbright({"sub", "--common-name", "Sub", "--yes"});
    EXPECT_EQ(sub.exitStatus, 1);
    EXPECT_NE(sub.err.find("Certs/CA.crt may sign no sub CA: its path length is 0"),
              std::string::npos)
        << sub.err;
    const ProgramResult crl = RunSealbright({"crl", "--name", "CA"});
    EXPECT_EQ(crl.exitStatus, 1);
    EXPECT_NE(crl.err.find("keyUsage lacks cRLSign"), std::string::npos) << crl.err;
    EXPECT_FALSE(fs::exists("Certs/sub_CA.crt"));
    EXPECT_FALSE(fs::exists("Certs/CA.crl"));
}

TEST_F(ImportCommand, CfsslRootGrowsASubCAAndALeafWithItsKeyUnderTheFolderPassword) {
    if (!fs::exists("/usr/bin/cfssl") || !fs::exists("/usr/bin/cfssljson")) {
        GTEST_SKIP() << "cfssl is not installed (Debian package golang-cfssl)";
    }
    // cfssljson -bare peer/ca splits cfssl's JSON into peer/ca.pem and peer/ca-key.pem; the pipe
    // needs sh -c.
    fs::create_directories("peer");
    WriteFile("peer/csr.json", R"({"CN":"Lab cfssl root","key":{"algo":"ecdsa","size":256}})");
    const ProgramResult made =
        Peer({"sh", "-c", "cfssl gencert -initca peer/csr.json | cfssljson -bare peer/ca"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;

    // The folder password, passed to import and to each later command through --password-file.
    WritePrivateFile("key.txt", "folder pass phrase\n");
    ExpectRun({"import", "--ca", "peer/ca.pem", "--key", "peer/ca-key.pem", "--password-file",
               "key.txt"});
    EXPECT_EQ(Fingerprint("Certs/CA.crt"), Fingerprint("peer/ca.pem"));
    // The imported key is stored encrypted, and openssl pkey opening it with the folder password
    // read from standard input shows that password is the one it is under.
    EXPECT_NE(ReadFile("Certs/CA.key").find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(RunRealOpenSSL({"pkey", "-in", "Certs/CA.key", "-passin", "stdin", "-noout"},
                               "folder pass phrase\n")
                    .Succeeded());
    // The password never reaches the command history.
    EXPECT_EQ(ReadFile("sealbright-commands.log").find("folder pass phrase"), std::string::npos);

    ExpectRun({"sub", "--common-name", "Lab Sub", "--key-type", "p256", "--password-file",
               "key.txt", "--yes"});
    ExpectRun({"user", "--common-name", "www.lab.test", "--key-type", "p256", "--password-file",
               "key.txt", "--yes"});
    // The leaf is checked against cfssl's own ca.pem, with the new sub CA as intermediate, so the
    // whole chain from the imported root holds.
    EXPECT_EQ(Verified("peer/ca.pem", "Certs/User.crt", "Certs/sub_CA.crt"),
              "Certs/User.crt: OK\n");
}

TEST_F(ImportCommand, EasyRsaPkiKeepsItsRevocationsAndItsRecord) {
    if (!fs::exists(kEasyRsa)) {
        GTEST_SKIP() << "easy-rsa is not installed (Debian package easy-rsa)";
    }
    // EASYRSA_PKI takes an absolute path to pki/ in the working folder.
    const std::string pki = "EASYRSA_PKI=" + (fs::current_path() / "pki").string();
    for (const Arguments& step :
         {Arguments{"init-pki"}, Arguments{"build-ca", "nopass"},
          Arguments{"build-server-full", "www", "nopass"},
          Arguments{"build-client-full", "alice", "nopass"},
          Arguments{"revoke", "alice", "keyCompromise"}, Arguments{"gen-crl"}}) {
        // Each step runs in batch mode, with no prompts, and with EC keys on prime256v1; a failing
        // step stops the test and names itself through step[0].
        Arguments command = {pki, "EASYRSA_BATCH=1", "EASYRSA_ALGO=ec", "EASYRSA_CURVE=prime256v1",
                             kEasyRsa};
        command.insert(command.end(), step.begin(), step.end());
        const ProgramResult result = Peer(command);
        ASSERT_EQ(result.exitStatus, 0) << step[0] << ": " << result.out << result.err;
    }
    // Only alice is revoked, so certs_by_serial holds one file; its stem, the serial, is the name
    // list gives the revoked certificate and what the CRL text is searched for.
    const std::string revokedSerial =
        fs::path(fs::directory_iterator("pki/revoked/certs_by_serial")->path()).stem().string();

    ExpectRun({"import", "--easy-rsa", "pki"});
    EXPECT_EQ(Fingerprint("Certs/CA.crt"), Fingerprint("pki/ca.crt"));
    EXPECT_EQ(Fingerprint("Certs/www.crt"), Fingerprint("pki/issued/www.crt"));
    // The index is copied byte for byte, so revocation states and reasons come across with it.
    EXPECT_EQ(ReadFile("Certs/CA.index.txt"), ReadFile("pki/index.txt"));
    const std::map<std::string, std::string> listed = Listed();
    EXPECT_EQ(listed.at("www"), "valid");
    EXPECT_EQ(listed.at(revokedSerial), "revoked");

    // The CRL is made anew from the imported index and must still name the revoked serial with its
    // reason.
    ExpectRun({"crl", "--name", "CA"});
    const std::string crl = RealOpenSSLOutput({"crl", "-in", "Certs/CA.crl", "-noout", "-text"});
    EXPECT_NE(crl.find("Serial Number: " + revokedSerial), std::string::npos) << crl;
    EXPECT_NE(crl.find("Key Compromise"), std::string::npos) << crl;
    // easy-rsa 3.1's CRLs carry no number: any number is higher.
    EXPECT_NE(crl.find("X509v3 CRL Number"), std::string::npos) << crl;

    // A sub CA under easy-rsa's root and a leaf under it, checked back to pki/ca.crt with
    // sub_CA.crt as intermediate.
    ExpectRun({"sub", "--common-name", "Lab Sub", "--key-type", "p256", "--yes"});
    ExpectRun({"user", "--common-name", "www2.lab.test", "--user-name", "www2", "--key-type",
               "p256", "--yes"});
    EXPECT_EQ(Verified("pki/ca.crt", "Certs/www2.crt", "Certs/sub_CA.crt"), "Certs/www2.crt: OK\n");
    // Its root lacks a critical basicConstraints: verify says so, and works with it.
    const ProgramResult verify = RunSealbright({"verify", "--name", "www2"});
    // Only the warning on standard output is checked here; the exit status is left unchecked.
    EXPECT_NE(verify.out.find("Certs/CA.crt is an authority whose basicConstraints are not "
                              "critical: OpenSSL's verify -x509_strict refuses it"),
              std::string::npos)
        << verify.out;
}

TEST_F(ImportCommand, Pkcs12FileBringsItsIssuingCAAndRoot) {
    MakeOpenSSLHierarchy();
    WritePrivateFile("peer/p12.txt", "export pass phrase\n");
    WritePrivateFile("peer/wrong.txt", "another pass phrase\n");
    // Two rounds, first with OpenSSL's default PBES2 encryption, then with -legacy; Certs is
    // emptied before each so the second import finds no root already in place.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "PBES2");
        fs::remove_all("Certs");
        fs::create_directory("Certs");
        Arguments p12 = {"pkcs12",   "-export",           "-in",       "peer/sub.crt",
                         "-inkey",   "peer/sub.key",      "-certfile", "peer/root.crt",
                         "-passout", "file:peer/p12.txt", "-out",      "peer/sub.p12"};
        if (legacy) {
            // Inserted at index 2, right after "-export": {"pkcs12", "-export", "-legacy", "-in",
            // ...}.
            p12.insert(p12.begin() + 2, "-legacy");
        }
        RealOpenSSLOutput(p12);

        // A wrong password must fail before anything is written, leaving Certs empty.
        const ProgramResult wrong = RunSealbright(
            {"import", "--p12", "peer/sub.p12", "--p12-password-file", "peer/wrong.txt"});
        EXPECT_EQ(wrong.exitStatus, 1);
        EXPECT_NE(wrong.err.find("peer/sub.p12 does not open with the password given: it is "
                                 "wrong. Nothing was imported."),
                  std::string::npos)
            << wrong.err;
        EXPECT_TRUE(fs::is_empty("Certs"));

        // The bundle holds the issuing CA with its key and, through -certfile, the root; import
        // files the root as Certs/CA.crt and the issuing CA as Certs/sub_CA.crt.
        ExpectRun({"import", "--p12", "peer/sub.p12", "--p12-password-file", "peer/p12.txt"});
        EXPECT_EQ(Fingerprint("Certs/CA.crt"), Fingerprint("peer/root.crt"));
        EXPECT_EQ(Fingerprint("Certs/sub_CA.crt"), Fingerprint("peer/sub.crt"));
        EXPECT_EQ(ReadFile("sealbright-commands.log").find("export pass phrase"),
                  std::string::npos);
        // The new leaf is verified with sub_CA.crt as intermediate, so it was signed by the
        // imported issuing CA, whose key came out of the bundle.
        ExpectRun({"user", "--common-name", "www.lab.test", "--key-type", "p256", "--yes"});
        EXPECT_EQ(Verified("peer/root.crt", "Certs/User.crt", "Certs/sub_CA.crt"),
                  "Certs/User.crt: OK\n");
    }
}

TEST_F(ImportCommand, OpenSSLCaFolderAndTheCertificatesItIssued) {
    // A hand-kept `openssl ca` folder: its root, and a leaf issued with `openssl ca`.
    MakeOpenSSLHierarchy();
    // `openssl ca` needs its database, new_certs_dir and serial file to exist; the serial file is
    // hexadecimal, so the certificate it issues has serial 0x1000 and is saved as
    // newcerts/1000.pem.
    fs::create_directories("peer/newcerts");
    WriteFile("peer/index.txt", "");
    WriteFile("peer/serial", "1000\n");
    WriteFile("peer/ca.cnf", "[ca]\ndefault_ca = own\n[own]\ndatabase = peer/index.txt\n"
                             "new_certs_dir = peer/newcerts\nserial = peer/serial\n"
                             "default_md = sha256\npolicy = any\ndefault_days = 200\n"
                             "x509_extensions = leaf\n[any]\ncommonName = supplied\n"
                             "[leaf]\nbasicConstraints = CA:FALSE\n"
                             "subjectAltName = DNS:leaf.lab.test\n");
    // The root, not the issuing CA, signs leaf.csr here, so importing the root alone is enough for
    // this certificate's issuer.
    RealOpenSSLOutput({"ca", "-batch", "-config", "peer/ca.cnf", "-cert", "peer/root.crt",
                       "-keyfile", "peer/root.key", "-in", "peer/leaf.csr", "-out",
                       "peer/issued.crt"});

    ExpectRun({"import", "--ca", "peer/root.crt", "--key", "peer/root.key"});
    // peer/leaf.key is the key of leaf.csr, the request this certificate was issued from.
    ExpectRun({"import", "--certificate", "peer/newcerts/1000.pem", "--name", "www", "--key",
               "peer/leaf.key"});
    EXPECT_EQ(Fingerprint("Certs/www.crt"), Fingerprint("peer/issued.crt"));
    // index.txt fields are tab-separated, so the serial shows as \t1000\t in the imported
    // certificate's record.
    EXPECT_NE(ReadFile("Certs/CA.index.txt").find("\t1000\t"), std::string::npos);
    // The revocation goes into the record import wrote, and the CRL made next must list serial
    // 1000.
    ExpectRun({"revoke", "--name", "www", "--reason", "keyCompromise", "--yes"});
    EXPECT_EQ(Listed().at("www"), "revoked");
    ExpectRun({"crl", "--name", "CA"});
    EXPECT_NE(RealOpenSSLOutput({"crl", "-in", "Certs/CA.crl", "-noout", "-text"})
                  .find("Serial Number: 1000"),
              std::string::npos);

    ExpectRun({"sub", "--common-name", "Lab Sub", "--key-type", "p256", "--yes"});
    ExpectRun({"user", "--common-name", "www2.lab.test", "--user-name", "www2", "--key-type",
               "p256", "--yes"});
    EXPECT_EQ(Verified("peer/root.crt", "Certs/www2.crt", "Certs/sub_CA.crt"),
              "Certs/www2.crt: OK\n");

    // Taken in once: a second import of it is refused.
    const ProgramResult again =
        RunSealbright({"import", "--certificate", "peer/newcerts/1000.pem", "--name", "www"});
    // A second import of the same certificate under the same name exits 1, as it is already both a
    // file and an index record.
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("Certs/www.crt is in the folder and in Certs/CA.index.txt already"),
              std::string::npos)
        << again.err;
}

TEST_F(ImportCommand, UsageErrorsSayWhatIsMissing) {
    // Usage errors exit 2, unlike the refusals in the test below, which exit 1.
    const struct {
        Arguments arguments;
        std::string said;
    } cases[] = {
        {{"import"}, "'import' takes one of --ca FILE --key FILE, --p12 FILE, --easy-rsa DIR"},
        {{"import", "--ca", "a.pem", "--p12", "b.p12"}, "'import' takes one of"},
        {{"import", "--ca", "a.pem"}, "'import --ca' needs the authority's key: --key FILE"},
        {{"import", "--p12", "b.p12", "--p12-password-stdin", "--password-stdin"},
         "standard input holds one password"},
        {{"import", "--easy-rsa", "pki", "--p12-password-file", "p"},
         "options '--p12-password-file' and '--p12-password-stdin' go with --p12"},
    };
    for (const auto& c : cases) {
        const ProgramResult result = RunSealbright(c.arguments);
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    }
    // No case may leave a file in Certs; fs::is_empty throws if Certs does not exist, so the
    // folder must already hold it.
    EXPECT_TRUE(fs::is_empty("Certs"));
}

// Every file of the working folder and its Certs, with its bytes.
std::map<std::string, std::string> FolderFiles() {
    // Keys are paths as the iterators give them, such as Certs/CA.crt and
    // ./sealbright-commands.log, so a file added, removed or changed shows as a difference between
    // two calls.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator("Certs")) {
        files[entry.path().string()] = ReadFile(entry.path());
    }
    // Only regular files at the top level: peer/ and old/ are directories and are skipped, so the
    // FIFO in peer/ is never opened for reading.
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = ReadFile(entry.path());
        }
    }
    return files;
}

TEST_F(ImportCommand, RefusesInWordsAndLeavesEveryFileAsItWas) {
    MakeOpenSSLHierarchy();
    // An authority that ended: made with `openssl ca -selfsign`, which takes dates in the past.
    fs::create_directories("old");
    // A minimal ca database for the self-signed root made below; its end date lies in the past,
    // which the expired-CA case relies on.
    WriteFile("old/index.txt", "");
    WriteFile("old/serial", "01\n");
    WriteFile("old/ca.cnf", "[ca]\ndefault_ca = own\n[own]\ndatabase = old/index.txt\n"
                            "new_certs_dir = old\nserial = old/serial\ndefault_md = sha256\n"
                            "policy = any\nx509_extensions = root\n[any]\ncommonName = supplied\n"
                            "[root]\nbasicConstraints = critical, CA:TRUE\n"
                            "keyUsage = critical, keyCertSign, cRLSign\n");
    RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "old/ca.key", "-out", "old/ca.csr", "-subj",
                       "/CN=Ended Root"});
    RealOpenSSLOutput({"ca", "-batch", "-config", "old/ca.cnf", "-selfsign", "-keyfile",
                       "old/ca.key", "-in", "old/ca.csr", "-startdate", "20200101000000Z",
                       "-enddate", "20210101000000Z", "-out", "old/ca.crt"});
    // mkfifo returns 0 on success; the FIFO gets a .crt name so only its file type can lead to the
    // refusal.
    ASSERT_EQ(::mkfifo("peer/fifo.crt", 0600), 0);
    // The link's relative target resolves inside peer/, to the real root certificate, so only its
    // being a link can be refused.
    fs::create_symlink("root.crt", "peer/link.crt");
    // 2 * 1024 * 1024 = 2097152 bytes, the size the refusal must quote.
    WriteFile("peer/large.crt", std::string(2 * 1024 * 1024, 'A'));
    // The root is taken in before the snapshot: the missing-issuer case needs a root that did not
    // sign the leaf, and the replace case needs Certs/CA.crt and Certs/CA.key to exist.
    ExpectRun({"import", "--ca", "peer/root.crt", "--key", "peer/root.key"});

    const struct {
        const char* name;
        Arguments arguments; // after "import"
        std::string said;    // on standard error
    } cases[] = {
        {"a key of another certificate",
         {"--ca", "peer/sub.crt", "--key", "peer/leaf.key", "--name", "sub"},
         "peer/leaf.key is not the key of "},
        {"a leaf given as a CA",
         {"--ca", "peer/leaf.crt", "--key", "peer/leaf.key", "--name", "leaf"},
         "peer/leaf.crt is not a certificate authority (its basicConstraints lack CA:TRUE)"},
        {"an expired CA",
         {"--ca", "old/ca.crt", "--key", "old/ca.key", "--name", "old"},
         "old/ca.crt ended on Jan  1 00:00:00 2021 GMT, and clients refuse it and what it "
         "signs. Take it in all the same?"},
        {"a certificate whose issuer is not in the folder",
         {"--certificate", "peer/leaf.crt"},
         "peer/leaf.crt is signed by CN=Elsewhere Issuing CA, which is not in the folder: take "
         "its issuer in first. Nothing was imported."},
        {"a FIFO",
         {"--ca", "peer/fifo.crt", "--key", "peer/sub.key"},
         "peer/fifo.crt is not a regular file. Nothing was imported."},
        {"a link", {"--ca", "peer/link.crt", "--key", "peer/root.key"}, "peer/link.crt is a link"},
        {"a file too large",
         {"--certificate", "peer/large.crt"},
         "peer/large.crt is too large (2097152 bytes"},
        {"importing over the root without --yes",
         {"--ca", "peer/sub.crt", "--key", "peer/sub.key", "--name", "CA"},
         "Certs/CA.crt and Certs/CA.key exist. Replace them?"},
    };
    // Taken once; every refusal is compared with this, so one that writes a file fails at its own
    // case.
    const std::map<std::string, std::string> before = FolderFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments arguments = {"import"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = RunSealbright(arguments);
        // Every refusal exits 1; standard output is printed when it does not.
        EXPECT_EQ(result.exitStatus, 1) << result.out;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        EXPECT_EQ(FolderFiles(), before);
    }
}

} // namespace
} // namespace sealbright::test
