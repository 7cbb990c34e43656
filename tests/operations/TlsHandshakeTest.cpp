// A real TLS handshake on 127.0.0.1 with a hierarchy the operations built: the server presents
// the user certificate and its chain, the client trusts only the root and checks the host name.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "TlsServer.h"
#include "operations/ChainOperations.h"
#include "parameters/CertificateOptions.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

// Runs the openssl s_client command against the local port, sending the host name both as SNI and
// as the name to verify, with Certs/CA.crt as the only trust anchor because the default CA path
// and store are switched off. -verify_return_error makes a failed check end the handshake.
// -ign_eof keeps the client reading after the HTTP request on standard input runs out, so the
// server's reply reaches the output.
RunResult Connect(int port, const std::string& hostName) {
    return RunRealOpenSSL({"s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                           "-servername", hostName, "-verify_return_error", "-verify_hostname",
                           hostName, "-CAfile", "Certs/CA.crt", "-no-CApath", "-no-CAstore",
                           "-brief", "-ign_eof"},
                          "GET / HTTP/1.0\r\n\r\n");
}

// Builds the root, then the sub CA, then the user certificate from one set of parameters, changing
// only the common name between steps, so the user certificate carries "localhost".
TEST(TlsHandshake, ClientTrustingOnlyTheRootConnectsToTheUserCertificate) {
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    parameters.KeySize = "2048"; // what TLS accepts at the default security level
    ScriptedDialogs dialogs;
    TextLog log;
    GenerateRootCA(parameters, log, dialogs);
    parameters.CommonName = "Sealbright Test Sub CA";
    GenerateSubCA(parameters, log, dialogs);
    parameters.CommonName = "localhost";
    GenerateUserCert(parameters, log, dialogs);
    // The generation calls' results are not checked here, so any "Failed" in the shared log stops
    // the test before a server is started on a broken chain.
    ASSERT_EQ(log.Text().find("Failed"), std::string::npos) << log.Text();

    // The server sends User.crt with sub_CA.crt as its chain, because the client holds only the
    // root and needs the intermediate to build the path. -www answers a GET with a status page,
    // which gives the "HTTP/1.0 200 ok" checked below.
    TlsServer server({"-cert", "Certs/User.crt", "-key", "Certs/User.key", "-cert_chain",
                      "Certs/sub_CA.crt", "-www"});
    const int port = server.Port();
    // A port of 0 is taken to mean the server never came up, and connecting to it would only give
    // a misleading failure.
    ASSERT_NE(port, 0);

    const RunResult connected = Connect(port, "localhost");
    EXPECT_TRUE(connected.Succeeded()) << DescribeEnding(connected) << "\n" << connected.output;
    // A successful exit alone does not prove the chain was verified, so the brief output must also
    // report the verification and the server's reply.
    EXPECT_NE(connected.output.find("Verification: OK"), std::string::npos) << connected.output;
    EXPECT_NE(connected.output.find("HTTP/1.0 200 ok"), std::string::npos) << connected.output;

    // The host name is checked against the certificate: another one is refused.
    const RunResult otherHost = Connect(port, "other.example.test");
    EXPECT_FALSE(otherHost.Succeeded()) << otherHost.output;
}

// --- Key types and purposes -------------------------------------------------------------------

struct KeyPurposeCase {
    // The first field of each row in the instantiation below, such as "RsaServer".
    const char* name;
    KeyType key;
    CertificatePurpose purpose;
};

class KeyTypeAndPurpose : public testing::TestWithParam<KeyPurposeCase> {};

// Verifies a certificate for one openssl purpose under strict X.509 rules. The root is trusted and
// the sub CA is offered only as an untrusted intermediate, so success needs both a path to
// Certs/CA.crt and a certificate that allows the purpose.
RunResult Verify(const std::string& purpose, const std::string& certificate) {
    return RunRealOpenSSL({"verify", "-x509_strict", "-purpose", purpose, "-CAfile", "Certs/CA.crt",
                           "-untrusted", "Certs/sub_CA.crt", certificate});
}

// A chain of the key type verifies for its purpose, and serves a TLS handshake on 127.0.0.1 in
// that role, mutual for a client purpose, with both sides trusting only Certs/CA.crt.
TEST_P(KeyTypeAndPurpose, ChainVerifiesAndShakesHands) {
    const KeyPurposeCase& c = GetParam();
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    parameters.KeySize = "2048";
    parameters.KeyPasswd = "p\xC3\xA4ss"; // encrypted keys: genpkey reads it on standard input
    parameters.Options.Key = c.key;
    parameters.Options.Purpose = c.purpose;
    ScriptedDialogs dialogs;
    TextLog log;
    // Each step stops the case at once, because every later step reads the files the earlier one
    // wrote.
    ASSERT_TRUE(GenerateRootCA(parameters, log, dialogs).succeeded) << log.Text();
    parameters.CommonName = "Sealbright Test Sub CA";
    ASSERT_TRUE(GenerateSubCA(parameters, log, dialogs).succeeded) << log.Text();
    parameters.CommonName = "localhost";
    ASSERT_TRUE(GenerateUserCert(parameters, log, dialogs).succeeded) << log.Text();
    // These flags follow from the purpose: TlsClient gives client=true and server=false, TlsServer
    // gives the reverse, and TlsServerAndClient sets both.
    const bool client = c.purpose != CertificatePurpose::TlsServer;
    const bool server = c.purpose != CertificatePurpose::TlsClient;
    // Verified for the purposes it has, refused for the one it lacks.
    const RunResult asServer = Verify("sslserver", "Certs/User.crt");
    EXPECT_EQ(asServer.Succeeded(), server) << asServer.output;
    const RunResult asClient = Verify("sslclient", "Certs/User.crt");
    EXPECT_EQ(asClient.Succeeded(), client) << asClient.output;
    // A client certificate alone needs a server beside it, from the same sub CA.
    std::string serverName = "User";
    // For a client-only purpose a second user certificate is issued with the server purpose, under
    // the name "Server". It keeps the case's key type and password, and the server options below
    // take their file names from serverName.
    if (!server) {
        parameters.Options.Purpose = CertificatePurpose::TlsServer;
        parameters.UserName = serverName = "Server";
        ASSERT_TRUE(GenerateUserCert(parameters, log, dialogs).succeeded) << log.Text();
    }

    // The keys are encrypted, so both sides pass the same password with -pass.
    std::vector<std::string> serverOptions = {
        "-cert", "Certs/" + serverName + ".crt", "-key",        "Certs/" + serverName + ".key",
        "-pass", "pass:" + parameters.KeyPasswd, "-cert_chain", "Certs/sub_CA.crt",
        "-www"};
    // With a client purpose the server demands a client certificate, with verify depth 2 for
    // client, sub CA and root, and checks it against the root alone.
    if (client) {
        serverOptions.insert(serverOptions.end(),
                             {"-Verify", "2", "-CAfile", "Certs/CA.crt", "-no-CApath",
                              "-no-CAstore", "-verify_return_error"});
    }
    TlsServer tls(serverOptions);
    const int port = tls.Port();
    ASSERT_NE(port, 0);
    std::vector<std::string> clientOptions = {
        "s_client",         "-connect",   "127.0.0.1:" + std::to_string(port),
        "-servername",      "localhost",  "-verify_return_error",
        "-verify_hostname", "localhost",  "-CAfile",
        "Certs/CA.crt",     "-no-CApath", "-no-CAstore",
        "-brief",           "-ign_eof"};
    // The client presents User.crt with the sub CA as chain, the same shape the server uses for
    // its own certificate.
    if (client) {
        clientOptions.insert(clientOptions.end(),
                             {"-cert", "Certs/User.crt", "-key", "Certs/User.key", "-pass",
                              "pass:" + parameters.KeyPasswd, "-cert_chain", "Certs/sub_CA.crt"});
    }
    const RunResult connected = RunRealOpenSSL(clientOptions, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(connected.Succeeded()) << DescribeEnding(connected) << "\n" << connected.output;
    EXPECT_NE(connected.output.find("Verification: OK"), std::string::npos) << connected.output;
    EXPECT_NE(connected.output.find("HTTP/1.0 200 ok"), std::string::npos) << connected.output;
}

// Ten cases. The key types cover RSA, P-256, P-384 and Ed25519, but not every key type comes with
// all three purposes.
INSTANTIATE_TEST_SUITE_P(
    Options, KeyTypeAndPurpose,
    testing::Values(
        KeyPurposeCase{"RsaServer", KeyType::Rsa, CertificatePurpose::TlsServer},
        KeyPurposeCase{"RsaClient", KeyType::Rsa, CertificatePurpose::TlsClient},
        KeyPurposeCase{"RsaServerAndClient", KeyType::Rsa, CertificatePurpose::TlsServerAndClient},
        KeyPurposeCase{"P256Server", KeyType::EcdsaP256, CertificatePurpose::TlsServer},
        KeyPurposeCase{"P256Client", KeyType::EcdsaP256, CertificatePurpose::TlsClient},
        KeyPurposeCase{"P256ServerAndClient", KeyType::EcdsaP256,
                       CertificatePurpose::TlsServerAndClient},
        KeyPurposeCase{"P384Server", KeyType::EcdsaP384, CertificatePurpose::TlsServer},
        KeyPurposeCase{"P384ServerAndClient", KeyType::EcdsaP384,
                       CertificatePurpose::TlsServerAndClient},
        KeyPurposeCase{"Ed25519Server", KeyType::Ed25519, CertificatePurpose::TlsServer},
        KeyPurposeCase{"Ed25519Client", KeyType::Ed25519, CertificatePurpose::TlsClient}),
    CaseName());

} // namespace
} // namespace sealbright::test
