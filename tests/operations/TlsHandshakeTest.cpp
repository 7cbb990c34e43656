// A real TLS handshake on 127.0.0.1 with a hierarchy the operations built: the server presents
// the user certificate and its chain, the client trusts only the root and checks the host name.

#include "ChainOperations.h"
#include "OperationsTestSupport.h"
#include "TestSupport.h"
#include "TlsServer.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

RunResult Connect(int port, const std::string& hostName) {
    return RunRealOpenSSL({"s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                           "-servername", hostName, "-verify_return_error", "-verify_hostname",
                           hostName, "-CAfile", "Certs/CA.crt", "-no-CApath", "-no-CAstore",
                           "-brief", "-ign_eof"},
                          "GET / HTTP/1.0\r\n\r\n");
}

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
    ASSERT_EQ(log.Text().find("Failed"), std::string::npos) << log.Text();

    TlsServer server({"-cert", "Certs/User.crt", "-key", "Certs/User.key", "-cert_chain",
                      "Certs/sub_CA.crt", "-www"});
    const int port = server.Port();
    ASSERT_NE(port, 0);

    const RunResult connected = Connect(port, "localhost");
    EXPECT_TRUE(connected.Succeeded()) << DescribeEnding(connected) << "\n" << connected.output;
    EXPECT_NE(connected.output.find("Verification: OK"), std::string::npos) << connected.output;
    EXPECT_NE(connected.output.find("HTTP/1.0 200 ok"), std::string::npos) << connected.output;

    // The host name is checked against the certificate: another one is refused.
    const RunResult otherHost = Connect(port, "other.example.test");
    EXPECT_FALSE(otherHost.Succeeded()) << otherHost.output;
}

} // namespace
} // namespace sealbright::test
