// "sealbright ocsp" as users run it: the built program serving in the test process's own network
// namespace (PrivateNetwork.h), asked by the real OpenSSL program and by GnuTLS's ocsptool.

#include "PrivateNetwork.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "SoftToken.h"
#include "TestSupport.h"
#include "WaitUntil.h"

#include "base/SystemPrograms.h"
#include "x509/CertificateReader.h"
#include "x509/PrivateKey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `sealbright ocsp ARGUMENTS`, its output in a log file of its own (ocsp-1.log, ...) as it comes.
class ServingProgram {
public:
    // The counter is static and never reset, so every responder in the process gets its own log:
    // ocsp-1.log, then ocsp-2.log, and so on across all tests.
    explicit ServingProgram(const std::vector<std::string>& arguments)
        : log_("ocsp-" + std::to_string(++started_) + ".log"),
          program_("/bin/sh", Arguments(log_, arguments)) {}

    // Empty until the shell has created the log.
    std::string Log() const { return fs::exists(log_) ? ReadFile(log_) : std::string(); }
    // Waits (up to a bound, for a broken build not to hang the suite) until the log holds `text`
    // as many times as `count`.
    bool WaitFor(const std::string& text, std::size_t count = 1) const {
        // Counts every occurrence of `text`. The search resumes one character after each match, so
        // overlapping matches count too.
        return WaitUntil(
            [&] {
                const std::string log = Log();
                std::size_t found = 0;
                for (std::size_t at = log.find(text); at != std::string::npos;
                     at = log.find(text, at + 1)) {
                    ++found;
                }
                return found >= count;
            },
            60s);
    }
    // Sends the signal, then waits for the program to end. The tests expect 128 plus the signal
    // number, for example 143 for SIGTERM.
    ProgramResult Stop(int signal) {
        program_.Signal(signal);
        return program_.Finish();
    }
    // For a program that ends by itself.
    ProgramResult Finish() { return program_.Finish(); }

private:
    // The shell runs `exec "$0" "$@"` with $0 set to the program and $@ set to "ocsp" and the
    // arguments. Exec replaces the shell, so the signals from Stop reach the program itself, and
    // both of its output streams go to the log.
    static std::vector<std::string> Arguments(const std::string& log,
                                              const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"-c", "exec \"$0\" \"$@\" > " + log + " 2>&1",
                                        SealbrightProgram().string(), "ocsp"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    static inline int started_ = 0;
    std::string log_;
    RunningProgram program_;
};

// What `openssl ocsp` says of a certificate of sub_CA, the response verified against the root.
std::string OpenSSLAnswer(const std::string& certificate, int port) {
    // -CAfile makes OpenSSL verify the response's signature up to the root. Failure is reported,
    // but the output is still returned.
    const RunResult result =
        RunRealOpenSSL({"ocsp", "-issuer", "Certs/sub_CA.crt", "-cert", certificate, "-url",
                        "http://127.0.0.1:" + std::to_string(port) + "/", "-CAfile", "Certs/CA.crt",
                        "-timeout", "20"});
    EXPECT_TRUE(result.Succeeded()) << result.output;
    return result.output;
}

// What GnuTLS's ocsptool says, the response verified with the issuer as the responder's signer.
std::string GnuTlsAnswer(const std::string& certificate, int port) {
    // --load-signer names the sub CA, so ocsptool accepts a responder certificate the sub CA
    // issued.
    const RunResult result =
        RunAndCapture({.arguments = {FindProgram("ocsptool"),
                                     "--ask=http://127.0.0.1:" + std::to_string(port) + "/",
                                     "--load-issuer", "Certs/sub_CA.crt", "--load-cert",
                                     certificate, "--load-signer", "Certs/sub_CA.crt"}});
    EXPECT_NE(result.output.find("Verifying OCSP Response: Success."), std::string::npos)
        << result.output;
    return result.output;
}

// Reads the serial in hexadecimal, the form used in the responder's log lines.
std::string SerialOf(const std::string& name) {
    return ReadCertificate("./Certs/" + name + ".crt").serialHex;
}

class OcspCommand : public ::testing::Test {
protected:
    // Builds alice with the chain, adds bob and carol below the same sub CA, and revokes bob for
    // keyCompromise. The responders then see one revoked and two good certificates.
    void SetUp() override {
        if (!NoPrivateNetwork().empty()) {
            GTEST_SKIP() << "no network namespace of the test's own: " << NoPrivateNetwork();
        }
        const ProgramResult chain =
            RunSealbright({"chain", "--common-name", "alice.lab.test", "--user-name", "alice",
                           "--key-type", "p256", "--yes"});
        ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;
        for (const char* name : {"bob", "carol"}) {
            const ProgramResult user =
                RunSealbright({"user", "--common-name", std::string(name) + ".lab.test",
                               "--user-name", name, "--key-type", "p256", "--yes"});
            ASSERT_EQ(user.exitStatus, 0) << user.out << user.err;
        }
        const ProgramResult revoke =
            RunSealbright({"revoke", "--name", "bob", "--reason", "keyCompromise", "--yes"});
        ASSERT_EQ(revoke.exitStatus, 0) << revoke.out << revoke.err;
    }

    ScopedWorkingFolder folder_;
};

TEST_F(OcspCommand, AnswersGoodRevokedAndRevokedWhileItRuns) {
    // The responder is started without --port, and the log line below expects 8888.
    constexpr int kPort = 8888;
    ServingProgram responder({"--name", "sub_CA"});
    ASSERT_TRUE(responder.WaitFor("serves until it is stopped")) << responder.Log();
    const std::string log = responder.Log();
    EXPECT_NE(log.find("Certs/sub_CA.crt: OCSP at http://127.0.0.1:8888/, signed with "
                       "Certs/sub_CA.ocsp.crt\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The OpenSSL program's responder listens on every interface of this "
                       "machine at that port"),
              std::string::npos)
        << log;

    struct Case {
        const char* name;
        const char* openssl; // what `openssl ocsp` prints of it
        const char* gnutls;  // what ocsptool prints of it
        const char* logged;  // the answer in Sealbright's line for the request
    };
    // Each case asks once with OpenSSL and once with ocsptool. Its log line names that
    // certificate's own serial, so after both requests it appears twice, which is what `times`
    // waits for.
    const auto ask = [&](const Case& c, std::size_t times) {
        SCOPED_TRACE(c.name);
        const std::string certificate = std::string("Certs/") + c.name + ".crt";
        const std::string openssl = OpenSSLAnswer(certificate, kPort);
        EXPECT_NE(openssl.find("Response verify OK"), std::string::npos) << openssl;
        EXPECT_NE(openssl.find(certificate + ": " + c.openssl), std::string::npos) << openssl;
        EXPECT_NE(GnuTlsAnswer(certificate, kPort).find(c.gnutls), std::string::npos);
        const std::string line = "Certs/sub_CA.crt: serial " + SerialOf(c.name) + " (" +
                                 certificate + "): " + c.logged + "\n";
        EXPECT_TRUE(responder.WaitFor(line, times)) << responder.Log();
    };
    for (const Case& c : {Case{"alice", "good", "Certificate Status: good", "good"},
                          Case{"bob", "revoked\n\tThis Update", "Certificate Status: revoked",
                               "revoked (keyCompromise)"},
                          Case{"carol", "good", "Certificate Status: good", "good"}}) {
        ask(c, 2);
    }
    // This third request about bob only checks the reason in OpenSSL's answer, so nothing waits
    // for its log line.
    EXPECT_NE(OpenSSLAnswer("Certs/bob.crt", kPort).find("Reason: keyCompromise"),
              std::string::npos);

    // Revoked by another process while it runs: revoked from the next request on.
    const ProgramResult revoke =
        RunSealbright({"revoke", "--name", "carol", "--reason", "affiliationChanged", "--yes"});
    ASSERT_EQ(revoke.exitStatus, 0) << revoke.out << revoke.err;
    // Waits for the responder to report the reloaded index. Asking sooner could get an answer
    // still based on the old record.
    ASSERT_TRUE(responder.WaitFor(
        "Certs/sub_CA.index.txt changed: the responder answers from it from now on.\n"))
        << responder.Log();
    const std::string carol = OpenSSLAnswer("Certs/carol.crt", kPort);
    EXPECT_NE(carol.find("Certs/carol.crt: revoked"), std::string::npos) << carol;
    EXPECT_NE(carol.find("Reason: affiliationChanged"), std::string::npos) << carol;
    EXPECT_NE(GnuTlsAnswer("Certs/carol.crt", kPort).find("Certificate Status: revoked"),
              std::string::npos);
    // Only carol was revoked for affiliationChanged, so this line counts her two requests after
    // the revocation.
    EXPECT_TRUE(responder.WaitFor("): revoked (affiliationChanged)\n", 2)) << responder.Log();

    const ProgramResult stopped = responder.Stop(SIGTERM);
    // 143 is 128 plus SIGTERM's number, 15.
    EXPECT_EQ(stopped.exitStatus, 143);
    // No process may be left running in the working folder once the responder has stopped.
    EXPECT_EQ(ProcessesInWorkingFolder(), std::vector<std::string>());
    EXPECT_NE(responder.Log().find("OCSP stopped: every responder has ended.\n"), std::string::npos)
        << responder.Log();
}

// The delegated certificate, as the reader reads it: an OCSP signer's, for days, never the
// authority's own key, and in the authority's record.
TEST_F(OcspCommand, SignsWithADelegatedShortLivedCertificate) {
    ServingProgram responder({"--name", "sub_CA", "--port", "8081"});
    ASSERT_TRUE(responder.WaitFor("serves until it is stopped")) << responder.Log();
    // 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(responder.Stop(SIGINT).exitStatus, 130);
    EXPECT_EQ(ProcessesInWorkingFolder(), std::vector<std::string>());

    const CertificateFacts authority = ReadCertificate("./Certs/sub_CA.crt");
    const CertificateFacts certificate = ReadCertificate("./Certs/sub_CA.ocsp.crt");
    EXPECT_TRUE(IsSignedBy(certificate, authority));
    // The responder signs with a key of its own, not the sub CA's.
    EXPECT_NE(certificate.key, authority.key);
    EXPECT_TRUE(certificate.HasPurpose(kOcspSigningOid));
    EXPECT_TRUE(certificate.ocspNoCheck);
    ASSERT_TRUE(certificate.keyUsage);
    EXPECT_TRUE(certificate.keyUsage->critical);
    // Only the digital signature bit may be set.
    EXPECT_EQ(certificate.keyUsage->bits, 1u << static_cast<unsigned>(KeyUsage::DigitalSignature));
    ASSERT_TRUE(certificate.basicConstraints);
    EXPECT_FALSE(certificate.basicConstraints->ca);
    // Valid for at most seven days, plus a minute of slack.
    EXPECT_LE(certificate.notAfter - certificate.notBefore, 7 * 86400 + 60);
    EXPECT_EQ(certificate.subject.CommonName(), authority.subject.CommonName() + " OCSP Responder");
    EXPECT_EQ(FileMode("Certs/sub_CA.ocsp.key"), 0600u);
    // The responder certificate is recorded in the sub CA's index like any certificate it signed.
    EXPECT_NE(ReadFile("Certs/sub_CA.index.txt").find(certificate.serialHex), std::string::npos);

    // A second start serves with the same certificate; one that ends within two days is made anew.
    ServingProgram again({"--name", "sub_CA", "--port", "8081"});
    ASSERT_TRUE(again.WaitFor("serves until it is stopped")) << again.Log();
    again.Stop(SIGTERM);
    // The same serial shows the second start reused the existing certificate instead of making
    // another.
    EXPECT_EQ(ReadCertificate("./Certs/sub_CA.ocsp.crt").serialHex, certificate.serialHex);
    EXPECT_EQ(again.Log().find("made anew"), std::string::npos) << again.Log();

    // Replaces the responder certificate with a one-day one for the same key, serial 0x5151,
    // signed by the sub CA. Because it ends within two days, the next start must make a new one.
    RealOpenSSLOutput({"req", "-new", "-key", "Certs/sub_CA.ocsp.key", "-subj", "/CN=short", "-out",
                       "short.csr"});
    WriteFile("short.cfg", "[x]\nextendedKeyUsage = OCSPSigning\n");
    RealOpenSSLOutput({"x509", "-req", "-in", "short.csr", "-CA", "Certs/sub_CA.crt", "-CAkey",
                       "Certs/sub_CA.key", "-days", "1", "-set_serial", "0x5151", "-extfile",
                       "short.cfg", "-extensions", "x", "-out", "Certs/sub_CA.ocsp.crt"});
    ServingProgram renewed({"--name", "sub_CA", "--port", "8081"});
    ASSERT_TRUE(renewed.WaitFor("serves until it is stopped")) << renewed.Log();
    renewed.Stop(SIGTERM);
    EXPECT_NE(renewed.Log().find("Certs/sub_CA.ocsp.crt ends on "), std::string::npos)
        << renewed.Log();
    const CertificateFacts made = ReadCertificate("./Certs/sub_CA.ocsp.crt");
    EXPECT_NE(made.serialHex, "5151");
    // The new certificate has a fresh serial and lasts more than six days.
    EXPECT_GT(made.notAfter - made.notBefore, 6 * 86400);
}

// Without --name, every authority of the folder, each on a port of its own; the root's answers
// for the sub CA it signed.
TEST_F(OcspCommand, ServesEveryAuthorityOnPortsOfTheirOwn) {
    // Ports are counted up from --port, one per authority: 9000 for the root and 9001 for the sub
    // CA.
    ServingProgram responder({"--port", "9000"});
    ASSERT_TRUE(responder.WaitFor("serves until it is stopped")) << responder.Log();
    const std::string log = responder.Log();
    EXPECT_NE(log.find("Certs/CA.crt: OCSP at http://127.0.0.1:9000/"), std::string::npos) << log;
    EXPECT_NE(log.find("Certs/sub_CA.crt: OCSP at http://127.0.0.1:9001/"), std::string::npos)
        << log;
    EXPECT_NE(log.find("listens on every interface of this machine at those ports"),
              std::string::npos)
        << log;
    // The root's responder answers for the sub CA certificate it signed.
    const RunResult sub =
        RunRealOpenSSL({"ocsp", "-issuer", "Certs/CA.crt", "-cert", "Certs/sub_CA.crt", "-url",
                        "http://127.0.0.1:9000/", "-CAfile", "Certs/CA.crt", "-timeout", "20"});
    EXPECT_NE(sub.output.find("Certs/sub_CA.crt: good"), std::string::npos) << sub.output;
    EXPECT_NE(OpenSSLAnswer("Certs/bob.crt", 9001).find("Certs/bob.crt: revoked"),
              std::string::npos);
    responder.Stop(SIGTERM);
    EXPECT_EQ(ProcessesInWorkingFolder(), std::vector<std::string>());
}

// Each bad invocation must exit with 1 and print exactly its message.
TEST_F(OcspCommand, RefusesInWords) {
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"ocsp", "--port", "80000"}, "The port must be a whole number from 1 to 65535.\n"},
        {{"ocsp", "--port", "http"},
         "The port must be a whole number from 1 to 65535, not \"http\".\n"},
        {{"ocsp", "--name", "alice"},
         "Certs/alice.crt is no certificate authority: only an authority's responder answers "
         "for the certificates it signed.\n"},
    };
    for (const auto& c : cases) {
        // The third argument identifies each case: "80000", "http" or "alice".
        SCOPED_TRACE(c.arguments[2]);
        const ProgramResult result = RunSealbright(c.arguments);
        EXPECT_EQ(result.exitStatus, 1) << result.out;
        EXPECT_EQ(result.err, c.err);
    }
    // The refusal for alice must not leave a responder certificate behind.
    EXPECT_FALSE(fs::exists("Certs/alice.ocsp.crt"));
    EXPECT_EQ(ProcessesInWorkingFolder(), std::vector<std::string>());
}

// Without --name, the authorities are found by their records, as crl finds them: a root that has
// signed nothing yet keeps none, and is served only when it is named.
// Should the refusal fail, a responder would start: the test runs only where it may listen.
TEST(OcspWithoutRecords, ServesNoAuthorityThatIsNotNamed) {
    if (!NoPrivateNetwork().empty()) {
        GTEST_SKIP() << "no network namespace of the test's own: " << NoPrivateNetwork();
    }
    ScopedWorkingFolder folder;
    const ProgramResult root =
        RunSealbright({"root", "--common-name", "Lab Root", "--key-type", "p256", "--yes"});
    ASSERT_EQ(root.exitStatus, 0) << root.out << root.err;
    // The folder has only a root, which has signed nothing, so no authority keeps a record to
    // serve from.
    const ProgramResult result = RunSealbright({"ocsp", "--port", "8500"});
    EXPECT_EQ(result.exitStatus, 1) << result.out;
    EXPECT_EQ(result.err, "No authority of Certs can serve OCSP: none keeps a record of what it "
                          "signed. Make the root CA and a certificate under it first, or name the "
                          "authority with --name.\n");
    // Nothing is made for the root either.
    EXPECT_FALSE(fs::exists("Certs/CA.ocsp.crt"));
}

// The authorities' keys on a token: the responder certificate is signed through the engine with
// the PIN of --pin-file, and without it nothing is made.
TEST(OcspOnToken, TheResponderCertificateIsSignedThroughTheEngine) {
    if (!NoPrivateNetwork().empty()) {
        GTEST_SKIP() << "no network namespace of the test's own: " << NoPrivateNetwork();
    }
    // Skipped when the token tools are not installed, as with the network namespace above.
    if (const std::string missing = MissingTokenTools(); !missing.empty()) {
        GTEST_SKIP() << "Skipped: " << missing;
    }
    constexpr const char* kPin = "pin-of-the-lab";
    ScopedWorkingFolder folder;
    SoftToken token("rootca", kPin);
    // The PIN file is created private, so the program accepts it as --pin-file.
    WritePrivateFile(".pin", std::string(kPin) + "\n");
    const ProgramResult chain = RunSealbright(
        {"chain", "--common-name", "www.lab.test", "--key-type", "p256", "--token", "rootca",
         "--pkcs11-module", SoftToken::Module(), "--pin-file", ".pin", "--yes"});
    ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;

    // Without --pin-file the program asks for the PIN, ends by itself with 1, and makes no
    // responder certificate.
    ServingProgram withoutPin({"--name", "sub_CA", "--port", "8300"});
    EXPECT_EQ(withoutPin.Finish().exitStatus, 1);
    EXPECT_NE(withoutPin.Log().find("PIN of the token 'rootca':"), std::string::npos)
        << withoutPin.Log();
    EXPECT_FALSE(fs::exists("Certs/sub_CA.ocsp.crt"));

    ServingProgram responder({"--name", "sub_CA", "--port", "8300", "--pin-file", ".pin"});
    ASSERT_TRUE(responder.WaitFor("serves until it is stopped")) << responder.Log();
    const std::string answer = OpenSSLAnswer("Certs/User.crt", 8300);
    EXPECT_NE(answer.find("Response verify OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Certs/User.crt: good"), std::string::npos) << answer;
    responder.Stop(SIGTERM);
    // The PIN never appears in the responder's output.
    EXPECT_EQ(responder.Log().find(kPin), std::string::npos);
    // The sub CA's key exists only on the token; no key file was written.
    EXPECT_FALSE(fs::exists("Certs/sub_CA.key"));
    EXPECT_TRUE(IsSignedBy(ReadCertificate("./Certs/sub_CA.ocsp.crt"),
                           ReadCertificate("./Certs/sub_CA.crt")));
    EXPECT_EQ(ProcessesInWorkingFolder(), std::vector<std::string>());
}

// An authority's key under a password opens with --issuer-password-file, as for any signing
// command; the responder's own key has none, and only its owner reads it.
TEST(OcspWithPassword, TheIssuerPasswordOpensTheAuthoritysKey) {
    if (!NoPrivateNetwork().empty()) {
        GTEST_SKIP() << "no network namespace of the test's own: " << NoPrivateNetwork();
    }
    constexpr const char* kPassword = "lab-password";
    ScopedWorkingFolder folder;
    WritePrivateFile(".password", std::string(kPassword) + "\n");
    const ProgramResult chain =
        RunSealbright({"chain", "--common-name", "www.lab.test", "--key-type", "p256",
                       "--password-file", ".password", "--yes"});
    ASSERT_EQ(chain.exitStatus, 0) << chain.out << chain.err;

    // Without the issuer's password the responder names the encrypted key it could not open, ends
    // with 1 and makes nothing.
    ServingProgram withoutPassword({"--name", "sub_CA", "--port", "8400"});
    EXPECT_EQ(withoutPassword.Finish().exitStatus, 1);
    EXPECT_NE(withoutPassword.Log().find("Certs/sub_CA.key"), std::string::npos)
        << withoutPassword.Log();
    EXPECT_FALSE(fs::exists("Certs/sub_CA.ocsp.crt"));

    ServingProgram responder(
        {"--name", "sub_CA", "--port", "8400", "--issuer-password-file", ".password"});
    ASSERT_TRUE(responder.WaitFor("serves until it is stopped")) << responder.Log();
    EXPECT_NE(OpenSSLAnswer("Certs/User.crt", 8400).find("Certs/User.crt: good"),
              std::string::npos);
    responder.Stop(SIGTERM);
    EXPECT_EQ(responder.Log().find(kPassword), std::string::npos);
    // The responder's key opens with an empty password and matches the public key in its
    // certificate.
    EXPECT_EQ(OpenPrivateKey("./Certs/sub_CA.ocsp.key", "", "the responder's key").PublicKey(),
              ReadCertificate("./Certs/sub_CA.ocsp.crt").key);
    EXPECT_EQ(FileMode("Certs/sub_CA.ocsp.key"), 0600u);
}

} // namespace
} // namespace sealbright::test
