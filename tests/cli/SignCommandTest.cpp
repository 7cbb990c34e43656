// "sealbright sign": a request made elsewhere, signed by the chain of a folder given with
// --folder, with the real OpenSSL program; the question, --yes, the names, the issuer's password
// and the sub CA.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "ProgramRun.h"
#include "RealOpenSSL.h"
#include "TestSupport.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;
using test::PrintTo;

// A P-256 request for www.lab.test, as another machine makes it, in the working folder.
void MakeRequest(const std::string& file) {
    // With `prompt = no`, `req` takes the subject from the file without asking. The key is written
    // unencrypted because of `-nodes`.
    WriteFile("elsewhere.cnf", "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\n"
                               "CN = www.lab.test\n");
    RealOpenSSLOutput({"req", "-new", "-config", "elsewhere.cnf", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-nodes", "-keyout", "elsewhere.key", "-out",
                       file});
}

// One invocation of `sign`, what it must print, and which certificate, holding which DNS names,
// must appear in lab/Certs.
struct SignCase {
    std::string name;
    Arguments arguments; // after "sign --folder lab"
    int exitStatus;
    std::string certificate; // made in lab/Certs; empty: none
    std::string said;        // on standard output or standard error
    std::vector<std::string> dns;
};

class SignCommand : public testing::TestWithParam<SignCase> {};

// The chain lives in lab under a password, while the request is made in the working folder, so
// `--folder lab` is what leads `sign` to the chain.
TEST_P(SignCommand, SignsTheRequestOfAnotherFolder) {
    const SignCase& c = GetParam();
    ScopedWorkingFolder folder(false);
    fs::create_directory("lab");
    WritePrivateFile("key.txt", "chain pass phrase\n");
    const ProgramResult chain =
        RunSealbright({"chain", "--folder", "lab", "--common-name", "lab.test", "--key-type",
                       "p256", "--password-file", "key.txt", "--yes"});
    ASSERT_EQ(chain.exitStatus, 0) << chain.err;
    MakeRequest("www.csr");

    Arguments arguments = {"sign", "--folder", "lab"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = RunSealbright(arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    // The expected text is searched for in standard output and standard error together.
    EXPECT_NE((result.out + result.err).find(c.said), std::string::npos)
        << result.out << result.err;
    // Exactly the case's certificate exists among the three candidates. For "api", only
    // lab/Certs/api.crt exists; when the certificate is empty, none does.
    for (const char* name : {"www", "api", "server"}) {
        const std::string file = std::string("lab/Certs/") + name + ".crt";
        EXPECT_EQ(fs::exists(file), file == "lab/Certs/" + c.certificate + ".crt") << file;
    }
    if (!c.certificate.empty()) {
        const CertificateFacts certificate = ReadCertificate("lab/Certs/" + c.certificate + ".crt");
        // The certificate carries the request's public key. Its DNS names are the request's CN
        // followed by each `--san`, in order.
        EXPECT_EQ(certificate.key, ReadRequest("www.csr").key);
        ASSERT_TRUE(certificate.subjectAltNames);
        EXPECT_EQ(certificate.subjectAltNames->dns, c.dns);
        EXPECT_TRUE(IsSignedBy(certificate, ReadCertificate("lab/Certs/sub_CA.crt")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Invocations, SignCommand,
    testing::Values(
        SignCase{"WithYes",
                 {"--csr", "www.csr", "--password-file", "key.txt", "--yes"},
                 0,
                 "www",
                 "Certs/www.crt signed from the request ",
                 {"www.lab.test"}},
        SignCase{"TheIssuerPasswordAndNamesOfItsOwn",
                 {"--csr", "www.csr", "--issuer-password-file", "key.txt", "--name", "api", "--san",
                  "api.lab.test", "--purpose", "both", "--days", "30", "--yes"},
                 0,
                 "api",
                 "Certs/api.crt signed from the request ",
                 {"www.lab.test", "api.lab.test"}},
        SignCase{"WithoutATerminalTheQuestionStops",
                 {"--csr", "www.csr", "--password-file", "key.txt"},
                 1,
                 "",
                 "Sign the request ",
                 {}},
        SignCase{"WithoutThePassword",
                 {"--csr", "www.csr", "--yes"},
                 1,
                 "",
                 "Certs/sub_CA.key cannot be read without a password",
                 {}},
        SignCase{"WithoutTheRequest", {"--yes"}, 2, "", "'sign' needs the request to sign", {}}),
    CaseName());

// The request of a CA server, signed by the root as a sub CA: no names, an authority.
TEST(SignCommand, SubCA) {
    ScopedWorkingFolder folder;
    ASSERT_EQ(RunSealbright({"chain", "--common-name", "lab.test", "--key-type", "p256", "--yes"})
                  .exitStatus,
              0);
    MakeRequest("server.csr");
    const ProgramResult result =
        RunSealbright({"sign", "--csr", "server.csr", "--sub-ca", "--yes"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const CertificateFacts certificate = ReadCertificate("Certs/server.crt");
    EXPECT_TRUE(certificate.MaySignCertificates());
    EXPECT_FALSE(certificate.subjectAltNames);
    EXPECT_TRUE(IsSignedBy(certificate, ReadCertificate("Certs/CA.crt")));
}

// What the OpenSSL program is given: the request copied from standard input, then signed by
// `x509 -req` with Sealbright's extensions alone, the issuer's password on standard input and in
// no argument, nor in the command history.
TEST(SignCommand, ThePasswordGoesOnStandardInputAndTheExtensionsAreSealbrights) {
    // The issuer's password comes on standard input through `--issuer-password-stdin`. The second
    // argument of RunSealbright is the ProgramSettings, whose standardInput holds the password and
    // a newline.
    ScopedWorkingFolder folder;
    const std::string password = "issuer pass phrase";
    WritePrivateFile("key.txt", password + "\n");
    ASSERT_EQ(RunSealbright({"chain", "--common-name", "lab.test", "--key-type", "p256",
                             "--password-file", "key.txt", "--yes"})
                  .exitStatus,
              0);
    MakeRequest("www.csr");
    // Calls() returns each invocation of the OpenSSL program, recorded with its arguments and its
    // standard input.
    const FakeOpenSSL fake;
    const ProgramResult result = RunSealbright(
        {"sign", "--csr", "www.csr", "--issuer-password-stdin", "--yes"}, {password + "\n"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    const std::vector<RecordedCall> calls = fake.Calls();
    ASSERT_GE(calls.size(), 2u);
    // The first call copies the request from standard input into a file whose path varies, so the
    // expected arguments take that path from the call itself.
    EXPECT_EQ(calls[0].arguments, (Arguments{"./openssl", "req", "-out", calls[0].arguments[3]}));
    EXPECT_EQ(calls[0].standardInput, ReadRequest("www.csr").pem);
    const Arguments& sign = calls[1].arguments;
    EXPECT_EQ(Arguments(sign.begin(), sign.begin() + 3), (Arguments{"./openssl", "x509", "-req"}));
    // The last four arguments load the extensions from Sealbright's own configuration, and the
    // loop below checks that no `-copy_extensions` is passed, so the request's own extensions are
    // not taken over.
    EXPECT_EQ(Arguments(sign.end() - 4, sign.end()),
              (Arguments{"-extfile", "./openssl.cfg", "-extensions", "v3_user"}));
    EXPECT_NE(std::find(sign.begin(), sign.end(), "-passin"), sign.end());
    // The password reaches the program only here, on the signing call's standard input, and never
    // in an argument or in the log checked below.
    EXPECT_EQ(calls[1].standardInput, password + "\n");
    for (const RecordedCall& call : calls) {
        for (const std::string& argument : call.arguments) {
            EXPECT_EQ(argument.find(password), std::string::npos) << argument;
            EXPECT_NE(argument, "-copy_extensions");
        }
    }
    EXPECT_EQ(ReadFile("sealbright-commands.log").find(password), std::string::npos);
    EXPECT_TRUE(IsSignedBy(ReadCertificate("Certs/www.crt"), ReadCertificate("Certs/sub_CA.crt")));
}

} // namespace
} // namespace sealbright::test
