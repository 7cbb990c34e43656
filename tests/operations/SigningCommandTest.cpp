// The signing command made from its data, for the profiles the operations' own command lines do
// not show (CommandsTest has the key in a file with and without its password): a key on a token,
// a renewal's copied extensions, a root signed again by its own key, and the record's `openssl ca`
// on the same data.

#include "CaseName.h"
#include "openssl/OpenSSLProgram.h"
#include "openssl/SigningArguments.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Arguments = std::vector<std::string>;

// The token key's URI stands in the key's place in the expected arguments. Its environment setting
// must come back unchanged as the command's environment in every token case.
const EngineKey kToken{"pkcs11:token=lab;object=sub_CA;type=private",
                       {"SOFTHSM2_CONF=./softhsm2.conf"}};

// In the expected arguments, the second path appears as -CAkey for x509 and as -keyfile for ca,
// and "./Certs/sub_CA.crt" appears as -CA or -cert.
IssuerFiles InFile() {
    return {"./Certs/sub_CA.crt", "./Certs/sub_CA.key", "./Certs/sub_CA.crt"};
}
// Same paths with the engine set. The expected arguments then gain "-engine pkcs11" with an engine
// key form, and the key file path is replaced by the token's URI.
IssuerFiles OnToken() {
    IssuerFiles files = InFile();
    files.engine = kToken;
    return files;
}

// The fields surface as "-days 365", "-set_serial 0x01", "-in ./Certs/new.csr" and "-out
// ./Certs/new.crt" in the expected arguments.
RequestSignature Signature(SigningProfile profile) {
    return {std::move(profile), "365", "0x01", "./Certs/new.csr", "./Certs/new.crt"};
}
// With copyExtensions, "-copy_extensions copy" is expected right after "-req". Adding ownKey in
// kRootAgain replaces the -CA and -CAkey pair with a single -key, so the certificate is signed by
// the request's own key.
const SigningProfile kRenewal{.extensions = "renewal", .copyExtensions = true};
const SigningProfile kRootAgain{.extensions = "renewal", .copyExtensions = true, .ownKey = true};

// A signature's arguments: `head`, then the serial, the new certificate and the section.
Arguments Signed(Arguments head, const std::string& section) {
    head.insert(head.end(), {"-set_serial", "0x01", "-out", "./Certs/new.crt", "-extfile",
                             "./openssl.cfg", "-extensions", section});
    return head;
}

struct SigningCase {
    const char* name;
    SigningCommand signing;
    Arguments arguments; // after the OpenSSL program
    // A password is expected on standard input followed by a newline ("1234" becomes "1234\n").
    // With an empty password and a key in a file, there is no -passin and no input.
    std::optional<std::string> standardInput;
    std::vector<std::string> environment;
};

class SigningCommands : public testing::TestWithParam<SigningCase> {};

TEST_P(SigningCommands, AreMadeOfTheirData) {
    const SigningCase& c = GetParam();
    const Command command = BuildCommand(c.signing);
    Arguments expected{OpenSSLProgram()};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(command.arguments, expected);
    EXPECT_EQ(command.standardInput, c.standardInput);
    EXPECT_EQ(command.environment, c.environment);
    // The PIN comes once the operation has it: until then the same command reads nothing.
    if (c.signing.issuer.engine) {
        SigningCommand beforePin = c.signing;
        beforePin.password.clear();
        const Command before = BuildCommand(beforePin);
        EXPECT_EQ(before.arguments, command.arguments);
        EXPECT_EQ(before.standardInput, std::nullopt);
    }
}

// The two record cases use `ca` with -config, -cert and -keyfile (or the token's engine
// arguments), then -passin, with the RecordChange's own arguments appended last.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SigningCommands,
    testing::Values(
        SigningCase{"TokenKey",
                    {OnToken(), "1234", Signature({.extensions = "v3_user"})},
                    Signed({"x509", "-req", "-days", "365", "-in", "./Certs/new.csr", "-CA",
                            "./Certs/sub_CA.crt", "-engine", "pkcs11", "-CAkeyform", "engine",
                            "-CAkey", kToken.uri, "-passin", "stdin"},
                           "v3_user"),
                    "1234\n",
                    kToken.environment},
        SigningCase{"RenewalCopiesTheRequestsExtensions",
                    {InFile(), "pass", Signature(kRenewal)},
                    Signed({"x509", "-req", "-copy_extensions", "copy", "-days", "365", "-in",
                            "./Certs/new.csr", "-CA", "./Certs/sub_CA.crt", "-CAkey",
                            "./Certs/sub_CA.key", "-passin", "stdin"},
                           "renewal"),
                    "pass\n",
                    {}},
        SigningCase{
            "RootSignedAgainByItsOwnKey",
            {{"./Certs/CA.crt", "./Certs/new:CA.key", "./Certs/CA.crt"}, "", Signature(kRootAgain)},
            Signed({"x509", "-req", "-copy_extensions", "copy", "-days", "365", "-in",
                    "./Certs/new.csr", "-key", "./Certs/new:CA.key"},
                   "renewal"),
            std::nullopt,
            {}},
        SigningCase{"RootOnTheTokenSignedAgain",
                    {OnToken(), "1234", Signature(kRootAgain)},
                    Signed({"x509", "-req", "-copy_extensions", "copy", "-days", "365", "-in",
                            "./Certs/new.csr", "-engine", "pkcs11", "-keyform", "engine", "-key",
                            kToken.uri, "-passin", "stdin"},
                           "renewal"),
                    "1234\n",
                    kToken.environment},
        SigningCase{"RecordWithThePassword",
                    {InFile(), "pass", RecordChange{"./Certs/record.cnf", {"-valid", "x.crt"}}},
                    {"ca", "-config", "./Certs/record.cnf", "-cert", "./Certs/sub_CA.crt",
                     "-keyfile", "./Certs/sub_CA.key", "-passin", "stdin", "-valid", "x.crt"},
                    "pass\n",
                    {}},
        SigningCase{
            "RecordOnTheToken",
            {OnToken(), "1234", RecordChange{"./Certs/record.cnf", {"-gencrl", "-crldays", "30"}}},
            {"ca", "-config", "./Certs/record.cnf", "-cert", "./Certs/sub_CA.crt", "-engine",
             "pkcs11", "-keyform", "engine", "-keyfile", kToken.uri, "-passin", "stdin", "-gencrl",
             "-crldays", "30"},
            "1234\n",
            kToken.environment}),
    CaseName());

} // namespace
} // namespace sealbright::test
