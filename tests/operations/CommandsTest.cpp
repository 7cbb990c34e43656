// The exact command lines the operations start, seen by a fake OpenSSL program: arguments,
// standard input and working folder.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "OperationsTestSupport.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"

#include <gtest/gtest.h>

#include <regex>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Arguments = std::vector<std::string>;

// Stands for the random serial in an expected argument vector.
const std::string kAnySerial = "<serial>";
// A password with a blank and a character beyond ASCII in it.
const std::string kPassword = "pa ss w\xC3\xB6rd";

struct ExpectedCall {
    Arguments arguments;
    std::string standardInput;
};

using Operation = void (*)(const CertParameters&, OperationLog&, UserDialogs&);

struct CommandCase {
    const char* name;
    Operation run;
    std::string password;
    std::vector<ExpectedCall> calls;
};

// Each Run wrapper gives one operation the single Operation signature, so that the case table can
// hold any of them; GetVersion and CheckRootCA take no dialogs, so their wrappers drop that
// argument.
void RunGenerateKey(const CertParameters& p, OperationLog& log, UserDialogs& dialogs) {
    GenerateKey(p, log, dialogs);
}
void RunGetVersion(const CertParameters& p, OperationLog& log, UserDialogs&) {
    GetVersion(p, log);
}
void RunCheckRootCA(const CertParameters& p, OperationLog& log, UserDialogs&) {
    CheckRootCA(p, log);
}
void RunRoot(const CertParameters& p, OperationLog& log, UserDialogs& dialogs) {
    GenerateRootCA(p, log, dialogs);
}
void RunSubCA(const CertParameters& p, OperationLog& log, UserDialogs& dialogs) {
    GenerateSubCA(p, log, dialogs);
}
void RunUser(const CertParameters& p, OperationLog& log, UserDialogs& dialogs) {
    GenerateUserCert(p, log, dialogs);
}

// Adds the option followed by "stdin" only when a password is set, so the password is piped rather
// than put on the command line; for example ({"x"}, true, "-passin") gives {"x", "-passin",
// "stdin"}. The vector is taken by value, so the caller's list stays as it was.
Arguments WithPassword(Arguments arguments, bool password, const char* option) {
    if (password) {
        arguments.insert(arguments.end(), {option, "stdin"});
    }
    return arguments;
}
// The standard input that goes with WithPassword: the password and a newline when it is set,
// otherwise nothing.
std::string Input(bool password) {
    return password ? kPassword + "\n" : "";
}

// The commands that make files write them under temporary names ("new:"); what they make is
// read back, and the issuer checked, in the process itself.
ExpectedCall PlainKey(const std::string& name) {
    // With no password, genrsa writes the key unencrypted and nothing is piped.
    return {{"./openssl", "genrsa", "-out", "./Certs/new:" + name + ".key", "1024"}, ""};
}
// -aes256 and -passout stdin come before -out. The order matters because ExpectCall compares whole
// vectors element by element.
ExpectedCall ProtectedKey(const std::string& name) {
    return {{"./openssl", "genrsa", "-aes256", "-passout", "stdin", "-out",
             "./Certs/new:" + name + ".key", "1024"},
            kPassword + "\n"};
}
// The request is made from the key that was just generated, so the key password opens it through
// -passin.
std::vector<ExpectedCall> Request(const std::string& name, bool password) {
    Arguments arguments = WithPassword(
        {"./openssl", "req", "-new", "-key", "./Certs/new:" + name + ".key"}, password, "-passin");
    arguments.insert(arguments.end(), {"-out", "./Certs/new:" + name + ".csr", "-utf8"});
    return {{arguments, Input(password)}};
}
// The issuer's existing certificate and key, which carry no "new:" prefix, sign the new request.
// The section chooses the extensions in openssl.cfg, and the serial slot holds kAnySerial because
// the real serial is random.
std::vector<ExpectedCall> Sign(const std::string& name, const std::string& issuer,
                               const std::string& section, bool password) {
    Arguments arguments = WithPassword(
        {"./openssl", "x509", "-req", "-days", "730", "-in", "./Certs/new:" + name + ".csr", "-CA",
         "./Certs/" + issuer + ".crt", "-CAkey", "./Certs/" + issuer + ".key"},
        password, "-passin");
    arguments.insert(arguments.end(),
                     {"-set_serial", kAnySerial, "-out", "./Certs/new:" + name + ".crt", "-extfile",
                      "./openssl.cfg", "-extensions", section});
    return {{arguments, Input(password)}};
}
// The issuer's record notes the new certificate as valid: `openssl ca` on a copy of it, named in
// a configuration of its own.
std::vector<ExpectedCall> Record(const std::string& name, const std::string& issuer,
                                 bool password) {
    // The record opens the issuer's key as well, so it takes the same -passin option as the
    // signature.
    Arguments arguments =
        WithPassword({"./openssl", "ca", "-config", "./Certs/new:record.cnf", "-cert",
                      "./Certs/" + issuer + ".crt", "-keyfile", "./Certs/" + issuer + ".key"},
                     password, "-passin");
    arguments.insert(arguments.end(), {"-valid", "./Certs/new:" + name + ".crt"});
    return {{arguments, Input(password)}};
}
// The root has no request: req -x509 self-signs with the new CA key and always uses the v3_req
// extensions.
std::vector<ExpectedCall> SelfSign(bool password) {
    Arguments arguments = WithPassword(
        {"./openssl", "req", "-new", "-x509", "-days", "730", "-key", "./Certs/new:CA.key"},
        password, "-passin");
    arguments.insert(arguments.end(),
                     {"-out", "./Certs/new:CA.crt", "-extensions", "v3_req", "-utf8"});
    return {{arguments, Input(password)}};
}
// Returns a one-element vector so that Calls can join it with the other groups.
std::vector<ExpectedCall> Key(const std::string& name, bool password) {
    return {password ? ProtectedKey(name) : PlainKey(name)};
}
// Flattens the groups in order; for example, Calls({Key("CA", false), SelfSign(false)}) gives two
// calls, genrsa and then req.
std::vector<ExpectedCall> Calls(std::initializer_list<std::vector<ExpectedCall>> groups) {
    std::vector<ExpectedCall> calls;
    for (const auto& group : groups) {
        calls.insert(calls.end(), group.begin(), group.end());
    }
    return calls;
}

// The serial is 16 random bytes with the top bit clear, in hex behind "0x".
bool IsRandomSerial(const std::string& argument) {
    // "0x", then one digit from 0 to 7 (the top bit clear), then 31 uppercase hex digits: 32
    // digits, or 16 bytes. regex_match must match the whole argument. The pattern is static, so it
    // is compiled once.
    static const std::regex pattern("0x[0-7][0-9A-F]{31}");
    return std::regex_match(argument, pattern);
}

// The call has exactly the expected arguments, a random serial where one stands, and standard
// input; the password is not among the arguments.
void ExpectCall(const RecordedCall& call, const ExpectedCall& expectedCall) {
    // A copy, because each serial placeholder is overwritten with the value that was actually
    // used.
    Arguments expected = expectedCall.arguments;
    // The recorded arguments are compared in the form WithTemporaryNamesShown gives, which is the
    // form the expected vectors use with "new:".
    const Arguments arguments = WithTemporaryNamesShown(call.arguments);
    // ASSERT returns from the function on a size mismatch, so the index loop below never reads
    // past the end of the arguments.
    ASSERT_EQ(arguments.size(), expected.size());
    for (std::size_t a = 0; a < expected.size(); ++a) {
        // A placeholder slot is checked against the serial pattern, then takes the actual value,
        // so the whole-vector comparison still checks every other argument.
        if (expected[a] == kAnySerial) {
            EXPECT_TRUE(IsRandomSerial(arguments[a])) << arguments[a];
            expected[a] = arguments[a];
        }
    }
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(call.standardInput, expectedCall.standardInput);
    // Checks the raw recorded arguments. "pa ss" begins kPassword, so any argument that holds the
    // password fails the test.
    for (const std::string& argument : call.arguments) {
        EXPECT_EQ(argument.find("pa ss"), std::string::npos)
            << "the password is on the command line";
    }
}

class CommandLines : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLines, AreExactlyTheExpectedArgumentVectors) {
    const CommandCase& c = GetParam();
    // Each case runs in its own folder, and each command's working folder is compared with that
    // folder's canonical path.
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    // An empty password means the operation runs without one.
    parameters.KeyPasswd = c.password;
    // Real issuers, whose keys the password opens.
    MakeHierarchy(parameters);
    FakeOpenSSL fake;
    TextLog log;
    ScriptedDialogs dialogs;

    c.run(parameters, log, dialogs);

    const std::vector<RecordedCall> calls = fake.Calls();
    // The log text is printed when the count differs, to show where the operation stopped.
    ASSERT_EQ(calls.size(), c.calls.size()) << log.Text();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Failures are tagged with the 1-based number of the command.
        SCOPED_TRACE("command " + std::to_string(i + 1));
        ExpectCall(calls[i], c.calls[i]);
        EXPECT_EQ(calls[i].workingFolder, std::filesystem::canonical(folder.Path()));
    }
    // A correct run shows no message box, and the password never reaches the log.
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(log.Text().find("pa ss"), std::string::npos);
}

// CheckRootCA is given a password but pipes nothing, because it only reads the certificate. The
// sub CA is signed by "CA" with v3_sub_ca, and the user by "sub_CA" with v3_user.
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, CommandLines,
    testing::Values(
        CommandCase{"GenerateKey", RunGenerateKey, "", Key("Key", false)},
        CommandCase{"GenerateKeyWithPassword", RunGenerateKey, kPassword, Key("Key", true)},
        CommandCase{"GetVersion", RunGetVersion, "", {{{"./openssl", "version", "-a"}, ""}}},
        CommandCase{"CheckRootCA",
                    RunCheckRootCA,
                    kPassword,
                    {{{"./openssl", "x509", "-noout", "-text", "-in", "./Certs/CA.crt"}, ""}}},
        CommandCase{"RootCA", RunRoot, "", Calls({Key("CA", false), SelfSign(false)})},
        CommandCase{"RootCAWithPassword", RunRoot, kPassword,
                    Calls({Key("CA", true), SelfSign(true)})},
        CommandCase{
            "SubCA", RunSubCA, "",
            Calls({Key("sub_CA", false), Request("sub_CA", false),
                   Sign("sub_CA", "CA", "v3_sub_ca", false), Record("sub_CA", "CA", false)})},
        CommandCase{"SubCAWithPassword", RunSubCA, kPassword,
                    Calls({Key("sub_CA", true), Request("sub_CA", true),
                           Sign("sub_CA", "CA", "v3_sub_ca", true), Record("sub_CA", "CA", true)})},
        CommandCase{
            "UserCert", RunUser, "",
            Calls({Key("User", false), Request("User", false),
                   Sign("User", "sub_CA", "v3_user", false), Record("User", "sub_CA", false)})},
        CommandCase{
            "UserCertWithPassword", RunUser, kPassword,
            Calls({Key("User", true), Request("User", true),
                   Sign("User", "sub_CA", "v3_user", true), Record("User", "sub_CA", true)})}),
    CaseName());

// The issuer's password, given once the operation is planned and the key password did not open
// the issuer's key, reaches both commands that open that key: the signature and the issuer's
// record. The command history names its variable for both.
TEST(IssuerPasswordGivenLater, OpensTheIssuersKeyInTheSignatureAndTheRecord) {
    ScopedWorkingFolder folder;
    CertParameters parameters = TestParameters();
    // The hierarchy is built with kPassword, so the issuer keys open only with it. The key
    // password is then changed, so that it no longer opens Certs/sub_CA.key.
    parameters.KeyPasswd = kPassword;
    MakeHierarchy(parameters);
    parameters.KeyPasswd = "user pass";
    // AskIssuerPasswd lets the operation ask for the issuer's password; the scripted dialog
    // answers with kPassword.
    parameters.AskIssuerPasswd = true;
    FakeOpenSSL fake;
    TextLog log;
    ScriptedDialogs dialogs;
    dialogs.passwords = {kPassword};

    GenerateUserCert(parameters, log, dialogs);

    // Exactly one question is asked, and it names the issuer's key.
    EXPECT_EQ(dialogs.passwordQuestions,
              std::vector<std::string>{"Certs/sub_CA.key does not open with the key password. "
                                       "Password of Certs/sub_CA.key:"});
    const std::vector<RecordedCall> calls = fake.Calls();
    ASSERT_EQ(calls.size(), 4u) << log.Text();
    // The user's own key and request still get the key password; only the signature and the record
    // get the issuer's password.
    EXPECT_EQ(calls[0].standardInput, "user pass\n");
    EXPECT_EQ(calls[1].standardInput, "user pass\n");
    ExpectCall(calls[2], Sign("User", "sub_CA", "v3_user", true)[0]);
    ExpectCall(calls[3], Record("User", "sub_CA", true)[0]);
    // The command history written to the working folder must not hold the password itself.
    const std::string record = ReadFile("sealbright-commands.log");
    EXPECT_EQ(record.find("pa ss"), std::string::npos);
    std::size_t issuerLines = 0;
    // Each hit moves the search one character on, so every occurrence is counted once; two means
    // that both issuer-key commands pipe the variable.
    for (std::size_t at = 0;
         (at = record.find("\"$SEALBRIGHT_ISSUER_PASSWORD\" | ", at)) != std::string::npos; ++at) {
        ++issuerLines;
    }
    EXPECT_EQ(issuerLines, 2u) << record;
}

TEST(KeyCommand, SingleBlankPasswordCountsAsSet) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    CertParameters parameters = TestParameters();
    // A single blank is not treated as empty: the key is encrypted, and " \n" is piped unchanged.
    parameters.KeyPasswd = " ";
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateKey(parameters, log, dialogs);

    const std::vector<RecordedCall> calls = fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(WithTemporaryNamesShown(calls[0].arguments),
              (Arguments{"./openssl", "genrsa", "-aes256", "-passout", "stdin", "-out",
                         "./Certs/new:Key.key", "1024"}));
    EXPECT_EQ(calls[0].standardInput, " \n");
}

struct NameCase {
    const char* name;
    std::string fileName;
};

class TypedNames : public testing::TestWithParam<NameCase> {};

// The key file is named exactly as typed: no character reaches a command interpreter.
TEST_P(TypedNames, NameExactlyTheTypedFile) {
    // Each name is a shell-special string that must reach the argument vector and the file system
    // exactly as given.
    const std::string& name = GetParam().fileName;
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    CertParameters parameters = TestParameters();
    parameters.KeyName = name;
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateKey(parameters, log, dialogs);

    const std::vector<RecordedCall> calls = fake.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(WithTemporaryNamesShown(calls[0].arguments),
              (Arguments{"./openssl", "genrsa", "-out", "./Certs/new:" + name + ".key", "1024"}));
    // Only the final key file is left, under the exact typed name; the "new:" temporary is gone.
    EXPECT_EQ(CertificateFolderEntries(), std::vector<std::string>{name + ".key"});
    EXPECT_EQ(log.Text(), "Generate key ...\n\n");
}

// "Everything" joins the other special characters and ends in a backslash.
INSTANTIATE_TEST_SUITE_P(SpecialCharacters, TypedNames,
                         testing::Values(NameCase{"Blanks", "my  key "},
                                         NameCase{"DoubleQuotes", "say \"hi\""},
                                         NameCase{"SingleQuote", "it's"},
                                         NameCase{"Ampersand", "a&b"},
                                         NameCase{"Percent", "%PATH%"}, NameCase{"Dollar", "$HOME"},
                                         NameCase{"Semicolon", "a;false"}, NameCase{"Pipe", "a|b"},
                                         NameCase{"Backquotes", "`id`"}, NameCase{"Star", "*"},
                                         NameCase{"Everything", " \"'&%$;|`* \\"}),
                         CaseName());

// The chain commands carry names the same way: every path argument is the typed name.
TEST(TypedNames, ReachTheChainCommandsAsTyped) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    CertParameters parameters = TestParameters();
    parameters.CAName = "root \"CA\" & $x";
    parameters.SubCAName = "sub;CA|`*`";
    parameters.UserName = "user 100%";
    TextLog log;
    ScriptedDialogs dialogs;

    GenerateRootCA(parameters, log, dialogs);
    GenerateSubCA(parameters, log, dialogs);
    GenerateUserCert(parameters, log, dialogs);

    // Root: key, self-signing; sub CA and user: key, request, signing, the issuer's record.
    const std::vector<RecordedCall> calls = fake.Calls();
    // Ten calls: two for the root, then four each for the sub CA and the user. The calls are
    // indexed 0 and 1 (root), 2 to 5 (sub CA) and 6 to 9 (user).
    ASSERT_EQ(calls.size(), 10u) << log.Text();
    // In the self-signing vector without a password, index 7 is the -key value and index 9 the
    // -out value.
    const Arguments selfSign = WithTemporaryNamesShown(calls[1].arguments);
    EXPECT_EQ(selfSign[7], "./Certs/new:root \"CA\" & $x.key");
    EXPECT_EQ(selfSign[9], "./Certs/new:root \"CA\" & $x.crt");
    // In a signing vector, index 6 is the -in request, 8 the -CA certificate, 10 the -CAkey key
    // and 14 the -out certificate.
    const Arguments signSub = WithTemporaryNamesShown(calls[4].arguments);
    EXPECT_EQ(signSub[6], "./Certs/new:sub;CA|`*`.csr");
    EXPECT_EQ(signSub[8], "./Certs/root \"CA\" & $x.crt");
    EXPECT_EQ(signSub[10], "./Certs/root \"CA\" & $x.key");
    EXPECT_EQ(signSub[14], "./Certs/new:sub;CA|`*`.crt");
    // In a record vector, index 5 is the -cert value and index 9 the -valid certificate.
    const Arguments recordSub = WithTemporaryNamesShown(calls[5].arguments);
    EXPECT_EQ(recordSub[5], "./Certs/root \"CA\" & $x.crt");
    EXPECT_EQ(recordSub[9], "./Certs/new:sub;CA|`*`.crt");
    const Arguments signUser = WithTemporaryNamesShown(calls[8].arguments);
    EXPECT_EQ(signUser[6], "./Certs/new:user 100%.csr");
    EXPECT_EQ(signUser[8], "./Certs/sub;CA|`*`.crt");
    EXPECT_EQ(signUser[10], "./Certs/sub;CA|`*`.key");
    EXPECT_EQ(signUser[14], "./Certs/new:user 100%.crt");
    // Each issuer's record leaves an index.txt and an index.txt.attr under its name; the user
    // issues nothing, so it has only a key and a certificate.
    EXPECT_EQ(CertificateFolderEntries(),
              (std::vector<std::string>{"root \"CA\" & $x.crt", "root \"CA\" & $x.index.txt",
                                        "root \"CA\" & $x.index.txt.attr", "root \"CA\" & $x.key",
                                        "sub;CA|`*`.crt", "sub;CA|`*`.index.txt",
                                        "sub;CA|`*`.index.txt.attr", "sub;CA|`*`.key",
                                        "user 100%.crt", "user 100%.key"}));
}

} // namespace
} // namespace sealbright::test
