// Signing requests made elsewhere: a server's request signed by the sub CA with Sealbright's own
// extensions, a CA server's signed by the root as a sub CA (and cfssl then issuing below it), each
// noted in the signing authority's record; and the requests that are refused.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "base/SystemPrograms.h"
#include "operations/ChainOperations.h"
#include "operations/SignRequestOperation.h"
#include "report/OperationLog.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

// Every SignRequest call in this file gets the test parameters with Advise set.
CertParameters P256Parameters() {
    CertParameters parameters = P256TestParameters();
    parameters.Advise = true;
    return parameters;
}

// The root and the sub CA of the parameters, each with a name of its own.
void MakeAuthorities(CertParameters parameters) {
    using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                           const CancelToken*);
    // The root is made before the sub CA. An ASSERT failing here returns only from this helper,
    // not from the calling test.
    const std::pair<Operation, const char*> levels[] = {{GenerateRootCA, "Lab Root"},
                                                        {GenerateSubCA, "Lab Sub CA"}};
    for (const auto& [operation, commonName] : levels) {
        // The parameters are taken by value, so the common names set here never reach the caller's
        // copy.
        parameters.CommonName = commonName;
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(operation(parameters, log, dialogs, nullptr).succeeded) << log.Text();
    }
}

// A P-256 request made as another machine makes it, with OpenSSL's own request command: the
// subject, and the extensions it asks for ("subjectAltName = DNS:a.test").
void MakeRequest(const std::string& file, const std::string& commonName,
                 const std::vector<std::string>& extensions,
                 const std::vector<std::string>& newKey = {"ec", "-pkeyopt",
                                                           "ec_paramgen_curve:P-256"}) {
    // The subject is O=Elsewhere plus the given CN, and req_extensions points at the [asked]
    // section. For {"subjectAltName = DNS:a.test"}, the text ends in "[asked]\nsubjectAltName =
    // DNS:a.test\n". With no extensions, the section is empty.
    std::string configuration = "[req]\ndistinguished_name = dn\nprompt = no\nreq_extensions = "
                                "asked\n[dn]\nO = Elsewhere\nCN = " +
                                commonName + "\n[asked]\n";
    for (const std::string& extension : extensions) {
        configuration += extension + "\n";
    }
    // elsewhere.cnf and elsewhere.key are overwritten on each call, so each request gets a new
    // key. AnEmptySubject reuses both afterwards.
    WriteFile("elsewhere.cnf", configuration);
    // -newkey takes newKey's words next, for example "ec -pkeyopt ec_paramgen_curve:P-256",
    // "rsa:512" or "param:dsa.param".
    std::vector<std::string> arguments = {"req", "-new", "-config", "elsewhere.cnf", "-newkey"};
    arguments.insert(arguments.end(), newKey.begin(), newKey.end());
    // -nodes leaves the key unencrypted, so later commands can read it without a pass phrase.
    arguments.insert(arguments.end(), {"-nodes", "-keyout", "elsewhere.key", "-out", file});
    RealOpenSSLOutput(arguments);
}

struct SignedCase {
    std::string name;
    std::string commonName;
    std::vector<std::string> asked; // the request's extensions
    // Unset means no names were typed; when set, they replace those of the request.
    std::optional<std::vector<std::string>> typed;
    std::vector<std::string> dns;
    std::vector<std::string> ip;
};

class SignedRequest : public testing::TestWithParam<SignedCase> {};

// The certificate has the request's subject and key, the names of the request or those typed,
// and Sealbright's extensions of a TLS server certificate whatever the request asked for; the sub
// CA's record holds it as valid.
TEST_P(SignedRequest, GetsSealbrightsExtensionsAndTheRecord) {
    const SignedCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeAuthorities(P256Parameters());
    MakeRequest("www.csr", c.commonName, c.asked);

    SignRequestChoice choice;
    choice.request = "www.csr";
    // The names are left unset in the cases that take them from the request.
    choice.names = c.typed;
    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(SignRequest(P256Parameters(), choice, log, dialogs, nullptr).succeeded)
        << log.Text();

    const CertificateFacts certificate = ReadCertificate("Certs/www.crt");
    const RequestFacts request = ReadRequest("www.csr");
    // Subject and key are compared as DER and as key facts: the certificate carries the request's
    // own subject and key.
    EXPECT_EQ(certificate.subject.der, request.subject.der);
    EXPECT_EQ(certificate.key, request.key);
    EXPECT_TRUE(IsSignedBy(certificate, ReadCertificate("Certs/sub_CA.crt")));
    ASSERT_TRUE(certificate.subjectAltNames);
    EXPECT_EQ(certificate.subjectAltNames->dns, c.dns);
    EXPECT_EQ(certificate.subjectAltNames->ip, c.ip);
    // Whatever the request asked for, the result is a non-CA server certificate signed by the sub
    // CA.
    ASSERT_TRUE(certificate.basicConstraints);
    EXPECT_FALSE(certificate.IsCA());
    EXPECT_FALSE(certificate.keyUsage->Has(KeyUsage::KeyCertSign));
    EXPECT_TRUE(certificate.HasPurpose(kServerAuthOid));
    EXPECT_NE(
        StatusInRecord("sub_CA", ReadCertificate("Certs/www.crt").serialHex).find("=Valid (V)"),
        std::string::npos);
    EXPECT_NE(log.Text().find("Certs/www.crt signed from the request www.csr\n"), std::string::npos)
        << log.Text();
    // It asked once, showing what the request holds.
    ASSERT_FALSE(dialogs.questions.empty());
    // The question shows the subject as "CN=…,O=Elsewhere" and the key with its SHA-256.
    EXPECT_NE(dialogs.questions.front().find("CN=" + c.commonName + ",O=Elsewhere"),
              std::string::npos)
        << dialogs.questions.front();
    EXPECT_NE(dialogs.questions.front().find("ECDSA P-256, SHA-256 " + request.key.sha256),
              std::string::npos);
    // Nothing of the operation is left: neither the copy of the request nor a key.
    EXPECT_EQ(CertificateFolderEntries(),
              (std::vector<std::string>{"CA.crt", "CA.index.txt", "CA.index.txt.attr", "CA.key",
                                        "sub_CA.crt", "sub_CA.index.txt", "sub_CA.index.txt.attr",
                                        "sub_CA.key", "www.crt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SignedRequest,
    testing::Values(
        SignedCase{"NamesOfTheRequest",
                   "www.lab.test",
                   {"subjectAltName = DNS:www.lab.test, IP:10.0.0.1"},
                   std::nullopt,
                   {"www.lab.test"},
                   {"10.0.0.1"}},
        SignedCase{"TypedNamesOverTheRequests",
                   "Elsewhere Server",
                   {"subjectAltName = DNS:www.lab.test"},
                   std::vector<std::string>{"api.lab.test", "10.0.0.2"},
                   {"api.lab.test"},
                   {"10.0.0.2"}},
        SignedCase{
            "WithoutNamesTheCommonName", "www.lab.test", {}, std::nullopt, {"www.lab.test"}, {}},
        SignedCase{"AskingForAnAuthorityGetsNone",
                   "www.lab.test",
                   {"basicConstraints = critical, CA:TRUE", "keyUsage = keyCertSign, cRLSign",
                    "subjectAltName = DNS:www.lab.test"},
                   std::nullopt,
                   {"www.lab.test"},
                   {}}),
    CaseName());

struct RefusedCase {
    std::string name;
    // Runs after the authorities exist, inside the test's working folder.
    std::function<void()> arrange; // makes the request www.csr
    std::string expected;          // in the message, or in the error the operation throws
    std::deque<bool> answers;
    // Left empty, the name is www, the one the body checks was not written.
    std::string certificateName{}; // empty: www, after the request
    bool subCA = false;
};

class RefusedRequest : public testing::TestWithParam<RefusedCase> {};

// A refused request leaves every file as it was, and says why.
TEST_P(RefusedRequest, ChangesNothing) {
    const RefusedCase& c = GetParam();
    ScopedWorkingFolder folder;
    CertParameters parameters = P256Parameters();
    // The authorities are made with the .lab.test constraint. The call below gets parameters
    // without it, so name refusals must come from the authorities made here.
    parameters.Options.Constraints = NameConstraintsChoice::List;
    parameters.Options.PermittedNames = {".lab.test"};
    MakeAuthorities(parameters);
    c.arrange();
    const std::vector<std::string> entries = CertificateFolderEntries();

    SignRequestChoice choice;
    choice.request = "www.csr";
    choice.name = c.certificateName;
    choice.subCA = c.subCA;
    TextLog log;
    ScriptedDialogs dialogs;
    dialogs.answers = c.answers;
    std::string said;
    // A refusal shows as a failed outcome with messages and questions, or as a thrown InputError.
    // Either text is searched for the expected part.
    try {
        EXPECT_FALSE(SignRequest(P256Parameters(), choice, log, dialogs, nullptr).succeeded);
        for (const std::string& message : dialogs.messages) {
            said += message + "\n";
        }
        for (const std::string& question : dialogs.questions) {
            said += question + "\n";
        }
    } catch (const InputError& error) {
        said = error.what();
    }
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
    EXPECT_EQ(CertificateFolderEntries(), entries);
    // No case may leave a www certificate, even when another certificate name was chosen.
    EXPECT_FALSE(std::filesystem::exists("Certs/www.crt"));
}

// The request's DER with one byte of its signature changed: the last bytes of the file.
void MakeBadlySignedRequest() {
    MakeRequest("good.csr", "www.lab.test", {"subjectAltName = DNS:www.lab.test"});
    // Converted to DER, so the change below hits raw bytes and not PEM's base64.
    RealOpenSSLOutput({"req", "-in", "good.csr", "-outform", "DER", "-out", "www.csr"});
    std::string der = ReadFile("www.csr");
    // The signature is the last field of the DER, so the third byte from the end lies in it. XOR
    // 0x01 flips its lowest bit, for example 0x4A becomes 0x4B.
    der[der.size() - 3] = static_cast<char>(der[der.size() - 3] ^ 0x01);
    WriteFile("www.csr", der);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequest,
    testing::Values(
        RefusedCase{"BadSignature",
                    MakeBadlySignedRequest,
                    "www.csr is refused: its signature does not verify with the key it holds",
                    {}},
        RefusedCase{"NameOutsideTheConstraints",
                    [] {
                        MakeRequest("www.csr", "www.other.test",
                                    {"subjectAltName = DNS:www.other.test"});
                    },
                    "www.other.test is outside the sub CA's name constraints",
                    {}},
        RefusedCase{"AUriName",
                    [] {
                        MakeRequest("www.csr", "www.lab.test",
                                    {"subjectAltName = URI:spiffe://lab.test/www"});
                    },
                    "asks for the name URI:spiffe://lab.test/www, of a kind Sealbright does not "
                    "put into certificates",
                    {}},
        RefusedCase{"AnEmptySubject",
                    [] {
                        MakeRequest("www.csr", "www.lab.test", {});
                        RealOpenSSLOutput({"req", "-new", "-config", "elsewhere.cnf", "-subj", "/",
                                           "-key", "elsewhere.key", "-out", "www.csr"});
                    },
                    "www.csr has an empty subject, which Sealbright does not sign",
                    {}},
        RefusedCase{"AFifo",
                    [] { ASSERT_EQ(::mkfifo("www.csr", 0600), 0); },
                    "www.csr is not a regular file",
                    {}},
        RefusedCase{"AKeyOfTheName",
                    [] {
                        MakeRequest("www.csr", "www.lab.test", {});
                        WriteFile("Certs/www.key", "");
                    },
                    "Certs/www.key exists, and the certificate of the request www.csr would not "
                    "belong to that key",
                    {}},
        // An authority's name: its certificate is not replaced by a leaf, nor by an authority
        // of another key, whatever shows it is an authority's.
        RefusedCase{"ALeafOverARootWhoseKeyIsElsewhere",
                    [] {
                        MakeRequest("www.csr", "www.lab.test", {});
                        // With the root's key removed, only its record marks CA as an authority.
                        std::filesystem::remove("Certs/CA.key");
                    },
                    "CA is the name of a certificate authority of the folder (Certs/CA.index.txt "
                    "is the record of what it issued), and the certificate of the request "
                    "www.csr must not take its place: choose another Certificate Name",
                    {},
                    "CA"},
        RefusedCase{"ALeafOverARootOnAToken",
                    [] {
                        MakeRequest("www.csr", "www.lab.test", {});
                        // The key moves out of Certs, and a keyref stands in for it.
                        std::filesystem::rename("Certs/CA.key", "CA.key");
                        WriteFile("Certs/CA.keyref", "key = file\n");
                    },
                    "CA is the name of a certificate authority of the folder (Certs/CA.keyref "
                    "says where its key lives)",
                    {},
                    "CA"},
        RefusedCase{"ASubCAOfAnotherKey",
                    [] {
                        MakeRequest("www.csr", "Other CA", {});
                        // The sub CA's key is gone, and the request has another key, so signing it
                        // as sub_CA would make a second authority of that name.
                        std::filesystem::remove("Certs/sub_CA.key");
                    },
                    "sub_CA is the name of a certificate authority of the folder",
                    {},
                    "sub_CA",
                    true},
        RefusedCase{"ALeafOverACACertificateCopiedIn",
                    [] {
                        MakeRequest("www.csr", "www.lab.test", {});
                        // A CA certificate alone, with no record or key, still marks the name as
                        // an authority's.
                        std::filesystem::copy_file("Certs/sub_CA.crt", "Certs/their_CA.crt");
                    },
                    "their_CA is the name of a certificate authority of the folder "
                    "(Certs/their_CA.crt is a CA certificate)",
                    {},
                    "their_CA"},
        // A weak key of the request: the question user --key-size 1024 asks, and a "no".
        RefusedCase{"AnRsa512SubCA",
                    [] { MakeRequest("www.csr", "Weak CA", {}, {"rsa:512"}); },
                    "The request's key is RSA 512: RSA keys below 2048 bits are refused by "
                    "current TLS clients and libraries. Sign it anyway?",
                    {true, false},
                    "weak",
                    true},
        RefusedCase{"AnRsa1024Leaf",
                    [] { MakeRequest("www.csr", "www.lab.test", {}, {"rsa:1024"}); },
                    "The request's key is RSA 1024: RSA keys below 2048 bits are refused",
                    {true, false}},
        RefusedCase{"ADsaKey",
                    [] {
                        // DSA parameters of 1024 bits, from which MakeRequest's -newkey makes the
                        // key.
                        RealOpenSSLOutput({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
                                           "dsa_paramgen_bits:1024", "-out", "dsa.param"});
                        MakeRequest("www.csr", "www.lab.test", {}, {"param:dsa.param"});
                    },
                    "The request's key is DSA: DSA keys are refused by current TLS clients and "
                    "libraries. Sign it anyway?",
                    {true, false}},
        // Names the constraints leave unchecked: another kind, a common name alone.
        RefusedCase{"AnAddressBesideAHost",
                    [] {
                        // The host is inside the constraint, but the address beside it is still
                        // refused.
                        MakeRequest("www.csr", "www.lab.test",
                                    {"subjectAltName = DNS:www.lab.test, IP:8.8.8.8"});
                    },
                    "8.8.8.8 is outside the sub CA's name constraints",
                    {}},
        RefusedCase{"ACommonNameThatIsNoHostName",
                    [] { MakeRequest("www.csr", "CA:TRUE", {}); },
                    "The common name \"CA:TRUE\" is not a host name, and the certificate has no "
                    "DNS name",
                    {}},
        RefusedCase{"TheUserSaysNo",
                    [] { MakeRequest("www.csr", "www.lab.test", {}); },
                    "Sign the request www.csr (subject CN=www.lab.test,O=Elsewhere; names "
                    "DNS:www.lab.test; key ECDSA P-256, SHA-256 ",
                    {false}}),
    CaseName());

// A CA server's sub CA is signed again from a request of its own key (the CA server renewing its
// certificate), and never from a request of another key, which would make another authority of
// its name.
TEST(SignedSubCA, IsSignedAgainForItsOwnKeyAlone) {
    ScopedWorkingFolder folder;
    MakeAuthorities(P256Parameters());
    MakeRequest("server.csr", "Lab Server CA", {});
    SignRequestChoice choice;
    choice.request = "server.csr";
    choice.name = "server_CA";
    choice.subCA = true;
    std::vector<std::string> serials;
    // The same request is signed twice under server_CA. Each signing gets a new serial and keeps
    // the request's key.
    for (int time = 0; time < 2; ++time) {
        TextLog log;
        ScriptedDialogs dialogs;
        ASSERT_TRUE(SignRequest(P256Parameters(), choice, log, dialogs, nullptr).succeeded)
            << log.Text();
        serials.push_back(ReadCertificate("Certs/server_CA.crt").serialHex);
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_EQ(ReadCertificate("Certs/server_CA.crt").key, ReadRequest("server.csr").key);

    // The sub CA's bytes are kept, to show the refused signing does not replace them.
    const std::string before = ReadFile("Certs/server_CA.crt");
    // MakeRequest makes a new key, so other.csr has the same CN but a key of its own.
    MakeRequest("other.csr", "Lab Server CA", {});
    choice.request = "other.csr";
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(SignRequest(P256Parameters(), choice, log, dialogs, nullptr).succeeded)
        << "signed over the sub CA of another key\n"
        << log.Text();
    ASSERT_FALSE(dialogs.messages.empty()) << log.Text();
    // The last message, not the only one, carries the refusal.
    EXPECT_EQ(dialogs.messages.back(),
              "server_CA is the name of a certificate authority of the folder "
              "(Certs/server_CA.crt is a CA certificate), and the certificate of the "
              "request other.csr must not take its place: choose another Certificate "
              "Name.");
    EXPECT_EQ(ReadFile("Certs/server_CA.crt"), before);
}

// Runs a program of the system in the working folder with a plain environment; its output.
RunResult RunTool(std::vector<std::string> arguments) {
    RunOptions options;
    // Only PATH and HOME=. are set, so the tools find nothing of the caller's home and use the
    // working folder.
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=."};
    return RunAndCapture({std::move(arguments), std::nullopt}, options);
}

// A CA server's request signed by the root as a sub CA: the CA server (cfssl, with the key it
// made and kept) then issues a leaf that verifies up to Sealbright's root, strictly; the root's
// record holds the sub CA as valid.
TEST(SignedSubCA, IssuesWithCfsslBelowTheRoot) {
    const std::string cfssl = FindProgram("cfssl");
    const std::string cfssljson = FindProgram("cfssljson");
    // The test needs both programs: cfssl makes the key and request, and cfssljson writes them to
    // files.
    if (cfssl.empty() || cfssljson.empty()) {
        GTEST_SKIP() << "cfssl is not installed (Debian package golang-cfssl)";
    }
    ScopedWorkingFolder folder;
    CertParameters parameters = P256Parameters();
    parameters.Options.Constraints = NameConstraintsChoice::List;
    parameters.Options.PermittedNames = {".lab.test"};
    MakeAuthorities(parameters);
    WriteFile("ca.json", R"({"CN": "Lab cfssl CA", "key": {"algo": "ecdsa", "size": 256},
                            "names": [{"O": "Lab"}]})");
    // cfssljson -bare cfssl-ca writes the output as cfssl-ca.csr, cfssl-ca-key.pem and
    // cfssl-ca.pem. The request and the key are used below, and the key never leaves the cfssl
    // side.
    const RunResult made =
        RunTool({"/bin/sh", "-c",
                 "'" + cfssl + "' genkey -initca ca.json | '" + cfssljson + "' -bare cfssl-ca"});
    ASSERT_TRUE(made.Succeeded()) << made.output;

    SignRequestChoice choice;
    choice.request = "cfssl-ca.csr";
    choice.name = "cfssl_CA";
    choice.subCA = true;
    TextLog log;
    ScriptedDialogs dialogs;
    // These parameters carry the .lab.test list, and the list shows up in the signed sub CA.
    ASSERT_TRUE(SignRequest(parameters, choice, log, dialogs, nullptr).succeeded) << log.Text();
    const CertificateFacts sub = ReadCertificate("Certs/cfssl_CA.crt");
    ASSERT_TRUE(sub.basicConstraints);
    EXPECT_TRUE(sub.basicConstraints->critical);
    // Path length 0 lets the sub CA issue leaves only, not further authorities.
    EXPECT_EQ(sub.basicConstraints->pathLength, 0);
    EXPECT_TRUE(sub.MaySignCertificates());
    EXPECT_TRUE(sub.keyUsage->Has(KeyUsage::CrlSign));
    ASSERT_TRUE(sub.nameConstraints);
    EXPECT_EQ(sub.nameConstraints->permitted.dns, std::vector<std::string>{".lab.test"});
    EXPECT_EQ(sub.subject.text, "CN=Lab cfssl CA,O=Lab");
    EXPECT_TRUE(IsSignedBy(sub, ReadCertificate("Certs/CA.crt")));
    EXPECT_NE(
        StatusInRecord("CA", ReadCertificate("Certs/cfssl_CA.crt").serialHex).find("=Valid (V)"),
        std::string::npos);
    EXPECT_NE(dialogs.questions.front().find("a subordinate certificate authority signed by "
                                             "Certs/CA.crt"),
              std::string::npos)
        << dialogs.questions.front();

    // 720h is 30 days for every certificate cfssl signs with this config.
    WriteFile("cfssl.json", R"({"signing": {"default": {"expiry": "720h"}, "profiles": {"server":
        {"usages": ["signing", "digital signature", "server auth"], "expiry": "720h"}}}})");
    WriteFile("leaf.json", R"({"CN": "svc.lab.test", "hosts": ["svc.lab.test"],
                              "key": {"algo": "ecdsa", "size": 256}})");
    const RunResult issued =
        RunTool({"/bin/sh", "-c",
                 "'" + cfssl +
                     "' gencert -ca Certs/cfssl_CA.crt -ca-key cfssl-ca-key.pem -config "
                     "cfssl.json -profile server leaf.json | '" +
                     cfssljson + "' -bare leaf"});
    ASSERT_TRUE(issued.Succeeded()) << issued.output;
    // -x509_strict adds stricter checks of the chain. The output must be exactly the single OK
    // line.
    const RunResult verified = RunRealOpenSSL({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt",
                                               "-untrusted", "Certs/cfssl_CA.crt", "leaf.pem"});
    EXPECT_TRUE(verified.Succeeded()) << verified.output;
    EXPECT_EQ(verified.output, "leaf.pem: OK\n");

    // Permitted DNS suffixes alone exclude every address: the CA server's leaf for 127.0.0.1 (or
    // ::1) does not verify, although cfssl issues it.
    EXPECT_EQ(sub.nameConstraints->excluded.ip,
              (std::vector<std::string>{"0.0.0.0/0.0.0.0", "::/::"}));
    // cfssl issues both address leaves, and OpenSSL must refuse each with an excluded subtree
    // violation.
    for (const char* address : {"127.0.0.1", "::1"}) {
        WriteFile("address.json", std::string(R"({"CN": "svc.lab.test", "hosts": [")") + address +
                                      R"("], "key": {"algo": "ecdsa", "size": 256}})");
        const RunResult door =
            RunTool({"/bin/sh", "-c",
                     "'" + cfssl +
                         "' gencert -ca Certs/cfssl_CA.crt -ca-key cfssl-ca-key.pem -config "
                         "cfssl.json -profile server address.json | '" +
                         cfssljson + "' -bare address"});
        ASSERT_TRUE(door.Succeeded()) << door.output;
        const RunResult refused =
            RunRealOpenSSL({"verify", "-x509_strict", "-CAfile", "Certs/CA.crt", "-untrusted",
                            "Certs/cfssl_CA.crt", "address.pem"});
        EXPECT_FALSE(refused.Succeeded()) << address << "\n" << refused.output;
        EXPECT_NE(refused.output.find("excluded subtree violation"), std::string::npos)
            << refused.output;
    }
}

} // namespace
} // namespace sealbright::test
