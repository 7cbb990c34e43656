// Revocation that reaches clients: a CRL for every authority, the addresses of each issuer in the
// certificates it signs, the CRL file for servers and the published folder, tried with the real
// clients (nginx, curl, GnuTLS certtool) on 127.0.0.1 and the reader.

#include "ProgramRun.h"
#include "TestSupport.h"
#include "TlsServer.h"
#include "WaitUntil.h"
#include "x509/CertificateReader.h"
#include "x509/CrlReader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace sealbright::test {
namespace {

// Fixed install paths of the three real clients; each test that needs one checks that its file
// exists and skips otherwise, so a machine without them still runs the rest.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kCertTool = "/usr/bin/certtool";

// The addresses every certificate of the fixture is made with.
const std::vector<std::string> kAddresses = {"--crl-base-url", "http://pki.lab.test/", "--ocsp-url",
                                             "http://ocsp.lab.test/"};

// The arguments are taken by value, so appending kAddresses changes only this copy. With
// `addresses`, the CRL base URL and the OCSP URL go after the command's own options.
ProgramResult Sealbright(std::vector<std::string> arguments, bool addresses = false) {
    if (addresses) {
        arguments.insert(arguments.end(), kAddresses.begin(), kAddresses.end());
    }
    return RunSealbright(arguments);
}

// Finish reads standard output and standard error to their end and then waits, so this blocks
// until the program has exited.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return RunningProgram(program, arguments).Finish();
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort() {
    // Returns 0 when bind or getsockname fails. Closing the socket before returning leaves the
    // port unbound, so nginx can listen on it next.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // sin_port is still zero from `address{}`, so bind lets the system pick an unused port, and
    // getsockname then reads back which one it chose.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(socket);
    return port;
}

bool Accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted =
        ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return accepted;
}

// nginx in the foreground, one process, with a configuration of the test's own whose `server`
// block listens on 127.0.0.1 at Port(); its files and logs in the working folder. Stopped when
// this goes.
class Nginx {
public:
    // The port is chosen first, in the initialiser, because the configuration written below must
    // name it.
    explicit Nginx(const std::string& server) : port_(FreePort()) {
        const std::string folder = std::filesystem::current_path().string();
        std::filesystem::create_directories("nginx");
        WriteFile("nginx/nginx.conf",
                  "daemon off;\nmaster_process off;\nerror_log " + folder +
                      "/nginx/error.log info;\npid " + folder +
                      "/nginx/nginx.pid;\nevents {}\nhttp {\n    access_log off;\n    server {\n"
                      "        listen 127.0.0.1:" +
                      std::to_string(port_) +
                      (server.find("ssl_") != std::string::npos ? " ssl;\n" : ";\n") + server +
                      "    }\n}\n");
        // `-p` sets the prefix, `-c` the configuration and `-e` a startup log. That log catches
        // errors written before error_log is read, and the tests print it when Started() is false.
        program_.emplace(kNginx, std::vector<std::string>{"-p", folder + "/nginx/", "-c",
                                                          folder + "/nginx/nginx.conf", "-e",
                                                          folder + "/nginx/startup.log"});
        // Polls Accepts for up to 20 seconds. A false result means nginx never listened in that
        // time, whether it failed or was slow.
        started_ = WaitUntil([this] { return Accepts(port_); }, std::chrono::seconds(20));
    }

    int Port() const { return port_; }
    bool Started() const { return started_; }
    std::string Log() const { return ReadFile("nginx/error.log"); }

private:
    int port_;
    // Optional so that nginx starts only in the constructor's body, after its configuration
    // exists. It is destroyed with the Nginx object, which ends the program.
    std::optional<RunningProgram> program_;
    bool started_ = false;
};

// A chain for TLS servers and clients (User, CN localhost), a second client bob revoked, and
// every CRL published: each certificate made with the published and the OCSP address.
class RevocationClients : public ::testing::Test {
protected:
    // Both certificates are made with kAddresses, and `--purpose both` lets each serve as a TLS
    // server and as a client. Only bob is revoked, and he is issued by the sub CA, so the root's
    // CRL lists 0 and the sub CA's lists 1.
    void SetUp() override {
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {"chain", "--common-name", "localhost", "--key-type", "p256", "--purpose", "both",
                  "--yes"},
                 {"user", "--user-name", "bob", "--common-name", "bob", "--key-type", "p256",
                  "--purpose", "both", "--yes"}}) {
            const ProgramResult made = Sealbright(arguments, true);
            ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
        }
        const ProgramResult revoked =
            Sealbright({"revoke", "--name", "bob", "--reason", "keyCompromise", "--yes"});
        ASSERT_EQ(revoked.exitStatus, 0) << revoked.out << revoked.err;
        const ProgramResult crl = Sealbright({"crl"});
        ASSERT_EQ(crl.exitStatus, 0) << crl.out << crl.err;
        EXPECT_NE(crl.out.find("Certs/CA.crl published: 0 revoked certificates"), std::string::npos)
            << crl.out;
        EXPECT_NE(crl.out.find("Certs/sub_CA.crl published: 1 revoked certificate"),
                  std::string::npos)
            << crl.out;
    }

    ScopedWorkingFolder folder_;
};

TEST_F(RevocationClients, EachCertificateNamesItsOwnIssuersAddresses) {
    const struct {
        std::string certificate;
        std::vector<std::string> crl, caIssuers, ocsp;
    } cases[] = {
        {"Certs/CA.crt", {}, {}, {}},
        {"Certs/sub_CA.crt",
         {"http://pki.lab.test/CA.crl"},
         {"http://pki.lab.test/CA.crt"},
         {"http://ocsp.lab.test/CA"}},
        {"Certs/User.crt",
         {"http://pki.lab.test/sub_CA.crl"},
         {"http://pki.lab.test/sub_CA.crt"},
         {"http://ocsp.lab.test/sub_CA"}},
        {"Certs/bob.crt",
         {"http://pki.lab.test/sub_CA.crl"},
         {"http://pki.lab.test/sub_CA.crt"},
         {"http://ocsp.lab.test/sub_CA"}},
    };
    for (const auto& c : cases) {
        const CertificateFacts facts = ReadCertificate(c.certificate);
        EXPECT_EQ(facts.crlDistributionPoints, c.crl) << c.certificate;
        EXPECT_EQ(facts.caIssuers, c.caIssuers) << c.certificate;
        EXPECT_EQ(facts.ocspResponders, c.ocsp) << c.certificate;
    }
}

TEST_F(RevocationClients, EveryCrlVerifiesWithGnuTls) {
    if (!std::filesystem::exists(kCertTool)) {
        GTEST_SKIP() << "certtool (gnutls-bin) is not installed";
    }
    for (const std::string name : {"CA", "sub_CA"}) {
        const ProgramResult verified =
            RunProgram(kCertTool, {"--verify-crl", "--load-ca-certificate",
                                   "Certs/" + name + ".crt", "--infile", "Certs/" + name + ".crl"});
        EXPECT_EQ(verified.exitStatus, 0) << name << verified.out << verified.err;
    }
}

// The export writes the full chain, the key, the chain of authorities and one CRL file for the
// server. The client certificates and keys come straight from Certs.
TEST_F(RevocationClients, NginxRefusesTheRevokedClientWithTheExportedCrlFile) {
    if (!std::filesystem::exists(kNginx) || !std::filesystem::exists(kCurl)) {
        GTEST_SKIP() << "nginx (nginx-light) or curl is not installed";
    }
    const ProgramResult exported =
        Sealbright({"export", "--name", "User", "--to", "tls", "--fullchain", "--key", "--chain",
                    "--crl", "--yes"});
    ASSERT_EQ(exported.exitStatus, 0) << exported.out << exported.err;
    // The CRL file holds both authorities' CRLs, the sub CA's first and then the root's.
    const std::vector<CrlFacts> crls = ReadCrls("tls/User.crl.pem");
    ASSERT_EQ(crls.size(), 2u);
    EXPECT_EQ(crls[0].issuer.CommonName(), "localhost Sub CA");
    EXPECT_EQ(crls[1].issuer.CommonName(), "localhost Root CA");

    const std::string tls = std::filesystem::absolute("tls").string();
    // `ssl_verify_depth 2` lets the client chain reach through the sub CA to the root. The
    // response echoes `$ssl_client_s_dn`, so the accepted client sees its own subject.
    Nginx nginx("        ssl_certificate " + tls + "/User.fullchain.pem;\n" +
                "        ssl_certificate_key " + tls + "/User.key.pem;\n" +
                "        ssl_client_certificate " + tls + "/User.chain.pem;\n" +
                "        ssl_verify_client on;\n        ssl_verify_depth 2;\n" +
                "        ssl_crl " + tls + "/User.crl.pem;\n" +
                "        location / { return 200 \"welcome $ssl_client_s_dn\\n\"; }\n");
    ASSERT_TRUE(nginx.Started()) << ReadFile("nginx/startup.log") << nginx.Log();
    const std::string url = "https://localhost:" + std::to_string(nginx.Port()) + "/";
    const auto ask = [&](const std::string& client) {
        return RunProgram(kCurl,
                          {"-sS", "-w", "%{http_code}", "--cacert", "Certs/CA.crt", "--resolve",
                           "localhost:" + std::to_string(nginx.Port()) + ":127.0.0.1", "--cert",
                           "Certs/" + client + ".crt", "--key", "Certs/" + client + ".key", url});
    };
    const ProgramResult good = ask("User");
    EXPECT_EQ(good.out, "welcome CN=localhost\n200") << good.err;
    const ProgramResult revoked = ask("bob");
    // Nginx answers a client whose certificate fails verification with a 400 page instead of
    // closing the connection, so the status still arrives. Its log says why.
    EXPECT_TRUE(revoked.out.ends_with("400")) << revoked.out << revoked.err;
    EXPECT_NE(nginx.Log().find("certificate revoked"), std::string::npos) << nginx.Log();
}

// The roles are reversed here: curl is the client holding the CRL file, and each certificate in
// turn is the server.
TEST_F(RevocationClients, CurlWithTheCrlFileRefusesTheRevokedServer) {
    if (!std::filesystem::exists(kCurl)) {
        GTEST_SKIP() << "curl is not installed";
    }
    // bob is revoked, so the export asks first: --yes answers.
    const ProgramResult exported =
        Sealbright({"export", "--name", "bob", "--to", "tls", "--crl", "--yes"});
    // bob's export writes tls/bob.crl.pem, which curl reads below. The case is given `--crl`
    // without `--fullchain` or `--key`.
    ASSERT_EQ(exported.exitStatus, 0) << exported.out << exported.err;
    const struct {
        std::string server;
        bool accepted;
    } cases[] = {{"User", true}, {"bob", false}};
    for (const auto& c : cases) {
        // The server's name is in its certificate: CN and subjectAltName "localhost", "bob".
        const std::string host = c.server == "User" ? "localhost" : "bob";
        // The server sends the sub CA's certificate with its own, so curl, trusting only CA.crt,
        // can build the chain. Revocation is then judged from the CRL file.
        TlsServer server({"-www", "-cert", "Certs/" + c.server + ".crt", "-key",
                          "Certs/" + c.server + ".key", "-cert_chain", "Certs/sub_CA.crt"});
        const int port = server.Port();
        const ProgramResult fetched =
            RunProgram(kCurl, {"-sS", "-o", "/dev/null", "-w", "%{http_code}", "--cacert",
                               "Certs/CA.crt", "--crlfile", "tls/bob.crl.pem", "--resolve",
                               host + ":" + std::to_string(port) + ":127.0.0.1",
                               "https://" + host + ":" + std::to_string(port) + "/"});
        // `-o /dev/null` discards the body, so `out` is the status code alone, for example "200".
        if (c.accepted) {
            EXPECT_EQ(fetched.exitStatus, 0) << c.server << fetched.err;
            EXPECT_EQ(fetched.out, "200") << c.server;
        } else {
            EXPECT_NE(fetched.exitStatus, 0) << c.server;
            EXPECT_NE(fetched.err.find("revoked"), std::string::npos) << fetched.err;
        }
    }
}

// The published folder holds what the addresses name, CA and sub_CA certificates and CRLs, and no
// end-entity certificate, as the check for www/User.crt shows.
TEST_F(RevocationClients, ThePublishedFolderServesWhatTheAddressesName) {
    const ProgramResult published = Sealbright({"export", "--publish", "www"});
    ASSERT_EQ(published.exitStatus, 0) << published.out << published.err;
    for (const std::string name : {"CA", "sub_CA"}) {
        const std::string crt = ReadFile("www/" + name + ".crt");
        const std::string crl = ReadFile("www/" + name + ".crl");
        // DER, as RFC 5280 4.2.1.13 and 4.2.2.1 ask: a SEQUENCE, no PEM armour.
        ASSERT_FALSE(crt.empty());
        ASSERT_FALSE(crl.empty());
        // 0x30 is the DER tag of a SEQUENCE. A PEM file would start with '-' instead.
        EXPECT_EQ(crt[0], '\x30') << name;
        EXPECT_EQ(crl[0], '\x30') << name;
        // Besides the format, the published files must hold the same certificate and CRL as Certs,
        // compared by fingerprint and by the CRL's PEM form.
        EXPECT_EQ(ReadCertificate("www/" + name + ".crt").fingerprint,
                  ReadCertificate("Certs/" + name + ".crt").fingerprint);
        EXPECT_EQ(ReadCrl("www/" + name + ".crl").pem, ReadCrl("Certs/" + name + ".crl").pem);
    }
    EXPECT_FALSE(std::filesystem::exists("www/User.crt"));

    // The file checks above run even where nginx or curl is missing; only the serving half is
    // skipped.
    if (!std::filesystem::exists(kNginx) || !std::filesystem::exists(kCurl)) {
        GTEST_SKIP() << "nginx (nginx-light) or curl is not installed";
    }
    // The server block of the README that publishes the folder.
    Nginx nginx("        root " + std::filesystem::absolute("www").string() +
                ";\n        types { application/pkix-crl crl; application/pkix-cert crt; }\n");
    // The `types` block gives .crl and .crt files the media types RFC 5280 names for them.
    ASSERT_TRUE(nginx.Started()) << ReadFile("nginx/startup.log") << nginx.Log();
    const std::string address = "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/";
    for (const std::string file : {"sub_CA.crl", "CA.crt"}) {
        const ProgramResult fetched = RunProgram(kCurl, {"-sS", "-o", "fetched", address + file});
        EXPECT_EQ(fetched.exitStatus, 0) << fetched.err;
        EXPECT_EQ(ReadFile("fetched"), ReadFile("www/" + file)) << file;
    }
}

// The faults of the CRLs, each mended.
TEST_F(RevocationClients, TheCrlNumberOnlyGrows) {
    const struct {
        std::string name;
        std::optional<std::string> numberFile; // nothing: lost
    } cases[] = {{"lost", std::nullopt}, {"set back to 01", "01\n"}, {"not a number", "x\n"}};
    // The cases run in order on the same folder, so each starts from the CRL the previous one
    // published, and the number must grow across all three: after the file is lost, after it is
    // reset to 01, and after it holds junk.
    for (const auto& c : cases) {
        const std::string before = *ReadCrl("Certs/sub_CA.crl").crlNumberHex;
        std::filesystem::remove("Certs/sub_CA.crlnumber");
        if (c.numberFile) {
            WriteFile("Certs/sub_CA.crlnumber", *c.numberFile);
        }
        const ProgramResult crl = Sealbright({"crl", "--name", "sub_CA"});
        ASSERT_EQ(crl.exitStatus, 0) << c.name << crl.out << crl.err;
        const std::string after = *ReadCrl("Certs/sub_CA.crl").crlNumberHex;
        // The numbers are compared as hex strings, longer meaning larger. For example, "0A" then
        // "0B" passes on equal length, and "FF" then "0100" passes on length alone.
        EXPECT_TRUE(after.size() > before.size() ||
                    (after.size() == before.size() && after > before))
            << c.name << ": " << before << " then " << after;
    }
}

// The attribute file of OpenSSL's `ca` database. `unique_subject = no` lets a subject be certified
// again, as a renewal needs.
TEST_F(RevocationClients, KeepsTheRecordsAttributes) {
    for (const std::string name : {"CA", "sub_CA"}) {
        EXPECT_EQ(ReadFile("Certs/" + name + ".index.txt.attr"), "unique_subject = no\n") << name;
    }
}

// `commands` prints the record of commands as a shell script. It is run from inside `replay`, so
// its relative paths build a fresh tree there.
TEST_F(RevocationClients, TheRecordOfCommandsReplaysInAnEmptyFolder) {
    const ProgramResult script = Sealbright({"commands"});
    ASSERT_EQ(script.exitStatus, 0) << script.err;
    WriteFile("replay.sh", script.out);
    std::filesystem::create_directory("replay");
    // bob's serial is read from the original folder and then looked up in the replayed CRL, so the
    // replay must reproduce that serial. Each replayed CRL must also be signed by the replayed
    // authority of the same name.
    const ProgramResult replayed =
        RunProgram("/bin/bash", {"-c", "cd replay && bash ../replay.sh"});
    ASSERT_EQ(replayed.exitStatus, 0) << replayed.out << replayed.err;
    const std::string bobSerial = ReadCertificate("Certs/bob.crt").serialHex;
    for (const std::string name : {"CA", "sub_CA"}) {
        const CrlFacts crl = ReadCrl("replay/Certs/" + name + ".crl");
        EXPECT_TRUE(IsCrlSignedBy(crl, ReadCertificate("replay/Certs/" + name + ".crt"))) << name;
        EXPECT_EQ(crl.Find(bobSerial) != nullptr, name == "sub_CA") << name;
        EXPECT_EQ(ReadFile("replay/Certs/" + name + ".index.txt.attr"), "unique_subject = no\n");
    }
    // No name beginning with "." may be left in the replayed certificate folder.
    for (const auto& entry : std::filesystem::directory_iterator("replay/Certs")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

// The root carries keyCertSign without cRLSign. A `crl` over every authority still exits 0 and
// names the root as left out. Asked for by name, the root makes `crl` exit 1. Neither run writes
// mkcert.crl.
TEST_F(RevocationClients, AnAuthorityWithoutCrlSignIsNamedAndLeftOut) {
    // A root as mkcert makes it, keyCertSign alone, taken into the folder as an authority.
    const ProgramResult made = RunProgram(
        SEALBRIGHT_OPENSSL_PROGRAM,
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", "mkcert.key", "-out", "mkcert.crt", "-subj", "/CN=mkcert root", "-days", "30",
         "-addext", "basicConstraints=critical,CA:true", "-addext",
         "keyUsage=critical,keyCertSign"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const ProgramResult imported =
        Sealbright({"import", "--ca", "mkcert.crt", "--key", "mkcert.key", "--name", "mkcert"});
    ASSERT_EQ(imported.exitStatus, 0) << imported.out << imported.err;
    const ProgramResult crl = Sealbright({"crl"});
    EXPECT_EQ(crl.exitStatus, 0) << crl.err;
    EXPECT_NE(crl.out.find("Certs/mkcert.crt left out: its keyUsage lacks cRLSign, so it may not "
                           "sign CRLs\n"),
              std::string::npos)
        << crl.out;
    EXPECT_FALSE(std::filesystem::exists("Certs/mkcert.crl"));
    const ProgramResult one = Sealbright({"crl", "--name", "mkcert"});
    EXPECT_EQ(one.exitStatus, 1);
    EXPECT_NE(one.err.find("Certs/mkcert.crt may not sign CRLs"), std::string::npos) << one.err;
}

// Without sub_CA.crl, verify still exits 0, but its OK line says the CRLs were not used.
TEST_F(RevocationClients, AVerifierRunWithoutTheCrlsSaysSo) {
    std::filesystem::remove("Certs/sub_CA.crl");
    const ProgramResult verify = Sealbright({"verify", "--name", "User"});
    EXPECT_EQ(verify.exitStatus, 0) << verify.out << verify.err;
    EXPECT_NE(
        verify.out.find(": OK (run without the CRLs: the checked certificate's issuer has none)\n"),
        std::string::npos)
        << verify.out;
}

// A symbolic link stands where the CRL, and later the signed certificate, would be written. Each
// command exits 1, the links remain links, and the file they lead to keeps its text.
TEST_F(RevocationClients, ALinkWhereACrlOrASignedCertificateBelongsIsRefused) {
    WriteFile("elsewhere", "a file the link leads to\n");
    std::filesystem::remove("Certs/sub_CA.crl");
    std::filesystem::create_symlink("../elsewhere", "Certs/sub_CA.crl");
    const ProgramResult crl = Sealbright({"crl", "--name", "sub_CA"});
    EXPECT_EQ(crl.exitStatus, 1);
    EXPECT_NE(crl.err.find("Certs/sub_CA.crl is a link"), std::string::npos) << crl.err;
    EXPECT_TRUE(std::filesystem::is_symlink("Certs/sub_CA.crl"));

    const ProgramResult request =
        RunProgram(SEALBRIGHT_OPENSSL_PROGRAM,
                   {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", "www.key", "-out", "www.csr", "-subj", "/CN=www.lab.test"});
    ASSERT_EQ(request.exitStatus, 0) << request.err;
    std::filesystem::create_symlink("../elsewhere", "Certs/www.crt");
    const ProgramResult sign = Sealbright({"sign", "--csr", "www.csr", "--name", "www", "--yes"});
    EXPECT_EQ(sign.exitStatus, 1);
    EXPECT_NE(sign.err.find("Certs/www.crt is a link"), std::string::npos) << sign.err;
    EXPECT_TRUE(std::filesystem::is_symlink("Certs/www.crt"));
    EXPECT_EQ(ReadFile("elsewhere"), "a file the link leads to\n");
}

} // namespace
} // namespace sealbright::test
