// Export: each file read back by the OpenSSL program, and a server given the exported full
// chain and key that a client trusting only the root accepts.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "IsolatedChild.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "TlsServer.h"
#include "base/FileError.h"
#include "operations/ChainOperations.h"
#include "operations/ExportOperation.h"
#include "plan/PlanExecution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;

// Tests ExportCertificate on one hierarchy: a root, a sub CA and a localhost user certificate,
// with 2048-bit keys. It checks bundle order, the key written without a password, DER, PKCS #12 in
// two protections, and a TLS server using the exported files that a client trusting only the root
// accepts. Other tests cover refusals, replacing a file only after a yes, and the files left after
// a failing step, a killed process or a full disk. They also cover folder errors given in words,
// and passwords that reach the OpenSSL program on standard input only. The real OpenSSL program
// reads the results back, while FakeOpenSSL takes its place where a step must fail or where its
// calls are recorded.
constexpr const char* kKeyPassword = "key pass \"$x\"";
// Differs from kKeyPassword, so the p12 test can show that the key's password does not open the
// p12.
constexpr const char* kExportPassword = "export pass 'y'";

// One hierarchy for the whole suite (2048-bit keys, as TLS wants them, encrypted with
// kKeyPassword), copied into each test's working folder.
class ExportTest : public testing::Test {
protected:
    // Runs once for the suite, in a folder of its own that lives until TearDownTestSuite; each
    // test copies only the resulting Certs.
    static void SetUpTestSuite() {
        // Held on the heap so that the folder outlives every test of the suite; TearDownTestSuite
        // deletes it.
        source_ = new ScopedWorkingFolder;
        CertParameters parameters = TestParameters();
        parameters.KeySize = "2048";
        parameters.KeyPasswd = kKeyPassword;
        ScriptedDialogs dialogs;
        TextLog log;
        GenerateRootCA(parameters, log, dialogs);
        // The same parameters are reused for each level; only the common name changes, so the sub
        // CA and the user certificate share the key size and the key password.
        parameters.CommonName = "Sealbright Test Sub CA";
        GenerateSubCA(parameters, log, dialogs);
        parameters.CommonName = "localhost";
        GenerateUserCert(parameters, log, dialogs);
        // Any step that logged Failed fails the suite set-up, and the whole log is shown.
        ASSERT_EQ(log.Text().find("Failed"), std::string::npos) << log.Text();
        // Kept so that each test's SetUp can find the suite's Certs from its own working folder.
        sourcePath_ = source_->Path();
    }
    static void TearDownTestSuite() {
        delete source_;
        source_ = nullptr;
    }

    void SetUp() override {
        // Each test gets its own copy of every file, so a test that removes, replaces or
        // overwrites a certificate never affects the next test.
        for (const auto& entry : fs::directory_iterator(sourcePath_ / "Certs")) {
            fs::copy(entry.path(), folder_.Path() / "Certs" / entry.path().filename());
        }
    }

    // Exports User to the default folder with both passwords set and no kind of file chosen (the
    // NothingChosen refusal shows none is chosen by default); each test turns on the kinds it
    // checks.
    static ExportChoice Choice() {
        ExportChoice choice;
        choice.name = "User";
        choice.folder = kDefaultExportFolder;
        choice.keyPassword = kKeyPassword;
        choice.exportPassword = kExportPassword;
        return choice;
    }

    // Uses this test's log and scripted dialogs, so the test can read the lines logged, the
    // questions asked and the messages shown afterwards.
    OperationOutcome Export(const ExportChoice& choice) {
        return ExportCertificate(choice, log_, dialogs_);
    }

    ScopedWorkingFolder folder_;
    TextLog log_;
    ScriptedDialogs dialogs_;

private:
    static ScopedWorkingFolder* source_;
    static fs::path sourcePath_;
};
ScopedWorkingFolder* ExportTest::source_ = nullptr;
fs::path ExportTest::sourcePath_;

// Prints the certificate through the OpenSSL program, so bundle blocks and files compare in the
// same PEM form.
std::string Pem(const std::string& file) {
    return RealOpenSSLOutput({"x509", "-in", file});
}

std::string PublicKeyOf(std::vector<std::string> arguments) {
    return RealOpenSSLOutput(std::move(arguments));
}

// The PEM blocks of a bundle, in order.
std::vector<std::string> Blocks(const std::string& text) {
    static const std::string kEnd = "-----END CERTIFICATE-----\n";
    std::vector<std::string> blocks;
    std::size_t start = 0;
    // Each block runs from start up to and including the next END line; for a text of two
    // certificates, the loop yields two blocks and start ends at the text's size.
    for (std::size_t end; (end = text.find(kEnd, start)) != std::string::npos;
         start = end + kEnd.size()) {
        blocks.push_back(text.substr(start, end + kEnd.size() - start));
    }
    // Text after the last END line, or text with no END line at all, leaves start short of the end
    // and fails the test; empty text gives no blocks and passes.
    EXPECT_EQ(start, text.size()) << "text after the last certificate: " << text;
    return blocks;
}

struct BundleCase {
    const char* name;
    // fullchain chooses the full chain file when true and the chain file when false.
    const char* exported; // the certificate exported
    bool fullchain;
    const char* suffix;
    // Certificate names in Certs, without the .crt suffix.
    std::vector<const char*> certificates; // what the bundle holds, in order
};
using sealbright::test::PrintTo;

class Bundles : public ExportTest, public testing::WithParamInterface<BundleCase> {};

TEST_P(Bundles, HoldTheCertificatesInOrderAndVerify) {
    const BundleCase& c = GetParam();
    ExportChoice choice = Choice();
    choice.name = c.exported;
    choice.fullchain = c.fullchain;
    // Only one of fullchain and chain is turned on, so each case checks a single bundle file.
    choice.chain = !c.fullchain;
    ASSERT_TRUE(Export(choice).succeeded)
        << log_.Text() << testing::PrintToString(dialogs_.messages);

    const std::string file = ExportFile(kDefaultExportFolder, c.exported, c.suffix);
    std::vector<std::string> expected;
    for (const char* name : c.certificates) {
        expected.push_back(Pem(std::string("Certs/") + name + ".crt"));
    }
    EXPECT_EQ(Blocks(ReadFile(file)), expected);
    // The log must name the written file without the first two characters of the path that
    // ExportFile returns.
    EXPECT_NE(log_.Text().find("Wrote " + file.substr(2)), std::string::npos) << log_.Text();
}

// The full chain holds the exported certificate and its issuers but not the root; the chain holds
// only the issuers, with the root last.
INSTANTIATE_TEST_SUITE_P(
    Export, Bundles,
    testing::Values(
        BundleCase{"FullChainIsTheUserThenTheSubWithoutTheRoot",
                   "User",
                   true,
                   ".fullchain.pem",
                   {"User", "sub_CA"}},
        BundleCase{"ChainIsTheIssuersRootLast", "User", false, ".chain.pem", {"sub_CA", "CA"}},
        BundleCase{"FullChainOfTheSubIsTheSubAlone", "sub_CA", true, ".fullchain.pem", {"sub_CA"}},
        BundleCase{"ChainOfTheSubIsTheRoot", "sub_CA", false, ".chain.pem", {"CA"}}),
    CaseName());

TEST_F(ExportTest, KeyWithoutPasswordMatchesTheCertificateAndIsOwnerOnly) {
    ExportChoice choice = Choice();
    choice.key = true;
    ASSERT_TRUE(Export(choice).succeeded) << log_.Text();
    // Writing the key without a password asks exactly one question, and its wording must say so;
    // the export then goes ahead.
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_NE(dialogs_.questions[0].find("without a password"), std::string::npos);

    const std::string file = "Certs/export/User.key.pem";
    // The unencrypted key must be readable by its owner only.
    EXPECT_EQ(FileMode(file), 0600u);
    EXPECT_EQ(ReadFile(file).find("ENCRYPTED"), std::string::npos);
    // Opens with no password at all (standard input is empty), and is the certificate's key.
    EXPECT_EQ(PublicKeyOf({"pkey", "-in", file, "-pubout", "-passin", "pass:"}),
              PublicKeyOf({"x509", "-in", "Certs/User.crt", "-noout", "-pubkey"}));
}

// A no to the key question stops the whole export, so even the DER, which asks nothing, is not
// written and the export folder is never made.
TEST_F(ExportTest, NoToTheKeyQuestionWritesNothing) {
    ExportChoice choice = Choice();
    choice.key = true;
    choice.der = true;
    dialogs_.answers = {false};
    EXPECT_FALSE(Export(choice).succeeded);
    EXPECT_FALSE(fs::exists("Certs/export"));
}

TEST_F(ExportTest, DerIsTheCertificate) {
    ExportChoice choice = Choice();
    choice.der = true;
    ASSERT_TRUE(Export(choice).succeeded) << log_.Text();
    EXPECT_EQ(RealOpenSSLOutput({"x509", "-inform", "DER", "-in", "Certs/export/User.der"}),
              Pem("Certs/User.crt"));
}

struct P12Case {
    const char* name;
    bool legacy;
    // The mac field is another line of the same output that shows which MAC was used.
    const char* protection; // a line of `pkcs12 -info` that shows it
    const char* mac;
};

class P12 : public ExportTest, public testing::WithParamInterface<P12Case> {};

TEST_P(P12, OpensWithItsPasswordAndHoldsKeyCertificateAndChain) {
    const P12Case& c = GetParam();
    ExportChoice choice = Choice();
    choice.p12 = true;
    // The legacy choice decides which protection and which MAC line the output of pkcs12 -info
    // must show.
    choice.p12Legacy = c.legacy;
    ASSERT_TRUE(Export(choice).succeeded) << log_.Text();
    const std::string file = "Certs/export/User.p12";
    EXPECT_EQ(FileMode(file), 0600u);
    // Only the p12 is written: the issuers' bundle it was made with goes.
    EXPECT_FALSE(fs::exists("Certs/export/User.chain.pem"));

    // -passin stdin reads the password from the first line of standard input.
    const RunResult info =
        RunRealOpenSSL({"pkcs12", "-in", file, "-info", "-nokeys", "-passin", "stdin"},
                       std::string(kExportPassword) + "\n");
    ASSERT_TRUE(info.Succeeded()) << info.output;
    EXPECT_NE(info.output.find(c.protection), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(c.mac), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("friendlyName: User"), std::string::npos) << info.output;
    // -clcerts keeps only the certificate that belongs to the key, so exactly one block must come
    // out.
    EXPECT_EQ(Blocks(RealOpenSSLOutput({"pkcs12", "-in", file, "-nokeys", "-clcerts", "-passin",
                                        std::string("pass:") + kExportPassword}))
                  .size(),
              1u);
    // -cacerts gives the issuers, and both the sub CA and the root must be among them.
    const std::string cas = RealOpenSSLOutput({"pkcs12", "-in", file, "-nokeys", "-cacerts",
                                               "-passin", std::string("pass:") + kExportPassword});
    EXPECT_NE(cas.find(Pem("Certs/sub_CA.crt")), std::string::npos);
    EXPECT_NE(cas.find(Pem("Certs/CA.crt")), std::string::npos);

    // -nodes prints the key without encryption, so pkey can derive the public key and compare it
    // with the certificate's.
    const RunResult key = RunRealOpenSSL({"pkcs12", "-in", file, "-nocerts", "-nodes", "-passin",
                                          std::string("pass:") + kExportPassword});
    ASSERT_TRUE(key.Succeeded()) << key.output;
    const RunResult publicKey = RunRealOpenSSL({"pkey", "-pubout"}, key.output);
    EXPECT_EQ(publicKey.output,
              PublicKeyOf({"x509", "-in", "Certs/User.crt", "-noout", "-pubkey"}));

    // The key's password must not open the p12.
    const RunResult wrong = RunRealOpenSSL({"pkcs12", "-in", file, "-noout", "-passin", "stdin"},
                                           std::string(kKeyPassword) + "\n");
    EXPECT_FALSE(wrong.Succeeded()) << "the key's password opened the p12";
}

// The default case uses PBES2 with AES-256 and a SHA-256 MAC; the legacy case uses triple DES with
// a SHA-1 MAC.
INSTANTIATE_TEST_SUITE_P(Export, P12,
                         testing::Values(P12Case{"CurrentDefaults", false,
                                                 "PBES2, PBKDF2, AES-256-CBC", "MAC: sha256"},
                                         P12Case{"CompatibleWithOlderSystems", true,
                                                 "pbeWithSHA1And3-KeyTripleDES-CBC", "MAC: sha1"}),
                         CaseName());

TEST_F(ExportTest, ServerWithTheExportedFilesIsTrustedThroughTheRootAlone) {
    ExportChoice choice = Choice();
    choice.fullchain = true;
    choice.key = true;
    ASSERT_TRUE(Export(choice).succeeded) << log_.Text();

    // The server is given the two files and nothing else. Where nginx reads the certificate and
    // its chain from the one file, s_server takes the first certificate of "-cert" and the chain
    // from "-cert_chain": the full chain serves as both.
    TlsServer server({"-cert", "Certs/export/User.fullchain.pem", "-cert_chain",
                      "Certs/export/User.fullchain.pem", "-key", "Certs/export/User.key.pem",
                      "-www"});
    const int port = server.Port();
    // A zero port stops the test before the client runs.
    ASSERT_NE(port, 0);
    // The client trusts CA.crt alone, with no default paths or store, checks the name localhost
    // and fails on any verification error; -ign_eof keeps it reading after the request is sent, so
    // the server's answer arrives.
    const RunResult connected = RunRealOpenSSL(
        {"s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-servername", "localhost",
         "-verify_return_error", "-verify_hostname", "localhost", "-CAfile", "Certs/CA.crt",
         "-no-CApath", "-no-CAstore", "-brief", "-ign_eof"},
        "GET / HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(connected.Succeeded()) << DescribeEnding(connected) << "\n" << connected.output;
    EXPECT_NE(connected.output.find("Verification: OK"), std::string::npos) << connected.output;
}

TEST_F(ExportTest, ExistingFilesAreReplacedOnlyAfterAYes) {
    fs::create_directory("Certs/export");
    WriteFile("Certs/export/User.der", "old");
    ExportChoice choice = Choice();
    choice.der = true;
    // The first answer is no: the export fails and the old content stays.
    dialogs_.answers = {false};
    EXPECT_FALSE(Export(choice).succeeded);
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_EQ(dialogs_.questions[0], "Certs/export/User.der exists. Replace it?");
    EXPECT_EQ(ReadFile("Certs/export/User.der"), "old");

    // The same choice, run again, now goes ahead and replaces the old content.
    EXPECT_TRUE(Export(choice).succeeded) << log_.Text();
    EXPECT_NE(ReadFile("Certs/export/User.der"), "old");
}

TEST_F(ExportTest, AFailingStepLeavesNoFileBehind) {
    ExportChoice choice = Choice();
    choice.der = true;
    choice.p12 = true;
    // The fake pkcs12 prints an error and exits with status 1; whatever the earlier steps wrote,
    // the export folder must end up empty.
    const FakeOpenSSL openssl({{"pkcs12", {"unable to write\n", 1}}});
    EXPECT_FALSE(Export(choice).succeeded);
    EXPECT_NE(
        log_.Text().find("Failed to write the PKCS #12 file Certs/export/User.p12: exit status"),
        std::string::npos)
        << log_.Text();
    EXPECT_TRUE(fs::is_empty("Certs/export"));
}

// The temporary files Sealbright leaves in a folder.
std::vector<std::string> TemporaryFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Only names starting with .sealbright- count; any other file in the folder is not a
        // temporary file.
        if (entry.path().filename().string().starts_with(".sealbright-")) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// Killed in the middle of an export to a folder of its own, Sealbright leaves temporary files
// there (the key without its password among them); the next operation in the working folder
// removes them.
TEST_F(ExportTest, AKilledExportLeavesNothingOnceTheNextOperationRuns) {
    ExportChoice choice = Choice();
    choice.folder = "out";
    choice.key = true;
    choice.p12 = true;
    // The fake pkcs12 kills the process that started it with SIGKILL, so no clean-up of the export
    // can run; the sleep keeps the fake from ending first.
    const FakeOpenSSL openssl(
        {{"pkcs12", FakeAnswer("", 0, false, "kill -9 $PPID; exec /bin/sleep 5")}});
    // The export runs in a forked child, so the kill hits the child and not the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TextLog log;
        ScriptedDialogs yes;
        try {
            ExportCertificate(choice, log, yes);
            // child.txt is read only if the child was not killed, to show how the export ended
            // instead.
            WriteFile("child.txt", log.Text());
        } catch (const std::exception& error) {
            WriteFile("child.txt", error.what());
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile("child.txt");
    const std::vector<std::string> left = TemporaryFiles("out");
    // The key written without its password must be among the leftovers; a failure prints their
    // count.
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) {
        return name.ends_with("User.key.pem");
    })) << left.size();

    // The record .sealbright-folders must be left in the working folder; once LockFolderToWrite
    // runs, the leftovers in out and the record are both gone.
    ASSERT_TRUE(fs::exists(".sealbright-folders"));
    ScriptedDialogs dialogs;
    ASSERT_TRUE(LockFolderToWrite(dialogs));
    EXPECT_TRUE(TemporaryFiles("out").empty());
    EXPECT_FALSE(fs::exists(".sealbright-folders"));
    EXPECT_TRUE(TemporaryFiles(".").empty());
}

// What cannot be written is said in words, naming the path.
struct FolderCase {
    const char* name;
    // prepare runs before the export to put a file where the folder or its path should be.
    void (*prepare)();
    std::string folder;
    std::string message;
};

class ExportFolders : public ExportTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(ExportFolders, SayWhatIsWrongWithTheFolder) {
    GetParam().prepare();
    ExportChoice choice = Choice();
    choice.folder = GetParam().folder;
    choice.der = true;
    try {
        // The export must throw FileError; returning at all fails the test, and nothing may be
        // logged.
        Export(choice);
        ADD_FAILURE() << log_.Text();
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
    EXPECT_EQ(log_.Text(), "");
}

// Each case names the folder in its message and gives the reason: a file instead of a folder, a
// missing folder on the way, or a file inside the path.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportFolders,
    testing::Values(
        FolderCase{"AFile", [] { WriteFile("plain", "a file"); }, "plain",
                   "Cannot export to plain: it is a file, not a folder"},
        FolderCase{"BelowAMissingFolder", [] {}, "a/b/c",
                   "Cannot make the folder a/b/c: a folder on its way there does not exist"},
        FolderCase{"BelowAFile", [] { WriteFile("plain", "a file"); }, "plain/tls",
                   "Cannot make the folder plain/tls: a part of that path is a file, not a "
                   "folder"}),
    CaseName());

// A folder the user may not write: the file and the reason, in words.
TEST_F(ExportTest, AReadOnlyFolderIsNamedWithItsFile) {
    fs::create_directory("ro");
    // 0555 lets anyone read and enter the folder but lets no one write to it.
    fs::permissions("ro", static_cast<fs::perms>(0555));
    // A privileged process would pass the permission check, so the working folder and everything
    // in Certs are handed to an unprivileged user, and the export runs as that user.
    HandToUnprivilegedUser(folder_.Path());
    for (const auto& entry : fs::recursive_directory_iterator("Certs")) {
        HandToUnprivilegedUser(entry.path());
    }
    HandToUnprivilegedUser("Certs");
    const std::string report = RunUnprivileged([] {
        ExportChoice choice;
        choice.name = "User";
        choice.folder = "ro";
        choice.der = true;
        TextLog log;
        ScriptedDialogs dialogs;
        ExportCertificate(choice, log, dialogs);
        return "exported: " + log.Text();
    });
    // ExportCertificate must throw a FileError naming ro/User.der and the reason; the text shown
    // is what RunUnprivileged reports for it.
    EXPECT_EQ(report, "FileError: Cannot write ro/User.der: permission denied");
}

// A full disk: the step that cannot write says so in words, and nothing is left.
TEST_F(ExportTest, AFullDiskIsSaidInWords) {
    // Read before the small disk hides the working folder.
    std::map<std::string, std::string> certificates;
    for (const char* file : {"Certs/User.crt", "Certs/sub_CA.crt", "Certs/CA.crt"}) {
        certificates[file] = ReadFile(file);
    }
    const std::optional<std::string> report = OnSmallDisk([&] {
        // The certificates are written again from the strings read earlier, inside the small disk.
        fs::create_directory("Certs");
        for (const auto& [file, text] : certificates) {
            WriteFile(file, text);
        }
        fs::create_directory("Certs/export");
        {
            // Writes 512-byte blocks, flushing each one, until a write or a flush fails, so the
            // disk is full before the export starts.
            std::FILE* filler = std::fopen("filler", "w");
            const std::string block(512, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   std::fflush(filler) == 0) {
            }
            std::fclose(filler);
        }
        ExportChoice choice;
        choice.name = "User";
        choice.folder = kDefaultExportFolder;
        choice.fullchain = true;
        TextLog log;
        ScriptedDialogs dialogs;
        std::string outcome;
        // The full disk may show up either as a thrown FileError or as a failed outcome, so both
        // are turned into the report's first line.
        try {
            outcome = ExportCertificate(choice, log, dialogs).succeeded ? "exported" : "failed";
        } catch (const FileError& error) {
            outcome = std::string("failed: ") + error.what();
        }
        // Adds a note if temporary files are left in the export folder; the expected reports below
        // do not contain it.
        return outcome + (TemporaryFiles("Certs/export").empty() ? "" : ", temporary files left") +
               "\n" + log.Text();
    });
    // OnSmallDisk gives no value where it cannot make the small disk, and the test is then
    // skipped.
    if (!report) {
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here (needs root)";
    }
    // Where the disk fills: the empty temporary file, or the bytes written into it.
    EXPECT_TRUE(report->starts_with("failed: Cannot write Certs/export/User.fullchain.pem: the "
                                    "disk is full\n") ||
                (report->starts_with("failed\n") &&
                 report->find("Failed to write the full chain Certs/export/User.fullchain.pem: "
                              "the disk is full") != std::string::npos))
        << *report;
}

struct RefusalCase {
    const char* name;
    // change edits the choice, or the files in Certs, before the export.
    std::function<void(ExportChoice&)> change;
    const char* message;
};

class Refusals : public ExportTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, SayWhyAndWriteNothing) {
    ExportChoice choice = Choice();
    choice.fullchain = true;
    GetParam().change(choice);
    // A refusal is shown as exactly one dialog message; no file is written and nothing is logged.
    EXPECT_FALSE(Export(choice).succeeded);
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{GetParam().message});
    EXPECT_FALSE(fs::exists("Certs/export"));
    EXPECT_EQ(log_.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Export, Refusals,
    testing::Values(RefusalCase{"NothingChosen", [](ExportChoice& c) { c.fullchain = false; },
                                "Choose at least one file to export."},
                    RefusalCase{"MissingCertificate", [](ExportChoice& c) { c.name = "Nobody"; },
                                "Certs/Nobody.crt was not found."},
                    // Named by the rule of every operation on a certificate of the folder.
                    RefusalCase{"NameOutsideTheFolder", [](ExportChoice& c) { c.name = "../User"; },
                                "The certificate name must not contain \"/\"."},
                    RefusalCase{"HiddenName", [](ExportChoice& c) { c.name = ".User"; },
                                "The certificate name must not start with \".\"."},
                    RefusalCase{"NoName", [](ExportChoice& c) { c.name.clear(); },
                                "Choose a certificate of Certs to export."},
                    RefusalCase{"P12WithoutExportPassword",
                                [](ExportChoice& c) {
                                    c.p12 = true;
                                    // A p12 with an empty export password is refused.
                                    c.exportPassword.clear();
                                },
                                "The PKCS #12 file needs an export password."},
                    RefusalCase{"ChainOfARoot",
                                [](ExportChoice& c) {
                                    c.name = "CA";
                                    // A root has no issuers, so a chain file is refused for it.
                                    c.chain = true;
                                },
                                "Certs/CA.crt is the root: it has no issuers for a chain file."},
                    RefusalCase{"IssuerMissing",
                                [](ExportChoice&) { fs::remove("Certs/sub_CA.crt"); },
                                "The issuer of Certs/User.crt (emailAddress=ca@example.test,CN="
                                "Sealbright Test Sub CA,OU=Testing,O=Sealbright Test,L=Munich,"
                                "ST=Bavaria,C=DE) is not in Certs: the files of a chain need "
                                "every issuer up to the root."},
                    RefusalCase{"IssuerThatDidNotSign",
                                [](ExportChoice&) {
                                    // Replacing sub_CA.crt with the root's certificate leaves a
                                    // file with that name but not the issuer that signed User, so
                                    // the message is the same as for a removed file.
                                    fs::copy_file("Certs/CA.crt", "Certs/sub_CA.crt",
                                                  fs::copy_options::overwrite_existing);
                                },
                                "The issuer of Certs/User.crt (emailAddress=ca@example.test,CN="
                                "Sealbright Test Sub CA,OU=Testing,O=Sealbright Test,L=Munich,"
                                "ST=Bavaria,C=DE) is not in Certs: the files of a chain need "
                                "every issuer up to the root."},
                    RefusalCase{"CertificateIsAFifo",
                                [](ExportChoice&) {
                                    fs::remove("Certs/User.crt");
                                    // A FIFO at the certificate's path must be refused as not
                                    // being a regular file.
                                    ASSERT_EQ(::mkfifo("Certs/User.crt", 0600), 0);
                                },
                                "Certs/User.crt is not a regular file."},
                    RefusalCase{"WrongKeyPassword",
                                [](ExportChoice& c) {
                                    c.key = true;
                                    // Only the key's export reads the key, so the wrong password
                                    // is noticed when key is chosen.
                                    c.keyPassword = "not the key's password";
                                },
                                "Certs/User.key cannot be read with this password."},
                    // What OpenSSL reads of one line: a longer password would be cut short.
                    RefusalCase{"ExportPasswordTooLong",
                                [](ExportChoice& c) {
                                    c.p12 = true;
                                    // 1024 bytes is one byte over the 1023 named in the message.
                                    c.exportPassword = std::string(1024, 'p');
                                },
                                "The export password must not be longer than 1023 bytes."}),
    CaseName());

// The passwords reach the OpenSSL program on standard input only: the key's on the first line
// and the export password on the next for the p12, neither among the arguments.
TEST(ExportPasswords, GoOnStandardInputOnly) {
    ScopedWorkingFolder folder;
    // The root, which has no issuers to gather, with its key under the password.
    CertParameters parameters = TestParameters();
    parameters.KeyPasswd = "KEYPW";
    TextLog made;
    ScriptedDialogs yes;
    ASSERT_TRUE(GenerateRootCA(parameters, made, yes).succeeded) << made.Text();
    // The fake records each call's arguments and standard input for the checks below.
    FakeOpenSSL openssl;
    ExportChoice choice;
    choice.name = "CA";
    choice.folder = kDefaultExportFolder;
    choice.key = true;
    choice.p12 = true;
    choice.keyPassword = "KEYPW";
    choice.exportPassword = "EXPORTPW";
    TextLog log;
    ScriptedDialogs dialogs;
    ASSERT_TRUE(ExportCertificate(choice, log, dialogs).succeeded) << log.Text();
    // The log must not contain PW, which both passwords share.
    EXPECT_EQ(log.Text().find("PW"), std::string::npos) << log.Text();

    bool sawExport = false;
    for (const RecordedCall& call : openssl.Calls()) {
        for (const std::string& argument : call.arguments) {
            // No argument of any call may contain a password; the subcommand sits at index 1.
            EXPECT_EQ(argument.find("PW"), std::string::npos) << argument;
        }
        const auto& arguments = call.arguments;
        // pkcs12 -export reads the key's password and then the export password, one per line;
        // other pkcs12 calls read only the export password, and pkey with -passin reads only the
        // key's password.
        if (arguments.size() > 2 && arguments[1] == "pkcs12" && arguments[2] == "-export") {
            sawExport = true;
            EXPECT_EQ(call.standardInput, "KEYPW\nEXPORTPW\n");
        } else if (arguments.size() > 1 && arguments[1] == "pkcs12") {
            EXPECT_EQ(call.standardInput, "EXPORTPW\n");
        } else if (arguments.size() > 1 && arguments[1] == "pkey" &&
                   std::find(arguments.begin(), arguments.end(), "-passin") != arguments.end()) {
            EXPECT_EQ(call.standardInput, "KEYPW\n");
        }
    }
    // At least one pkcs12 -export call must have been seen, or the loop checked nothing about the
    // p12.
    EXPECT_TRUE(sawExport);
}

} // namespace
} // namespace sealbright::test
