// What the operations do, with the real OpenSSL program, when something outside them goes wrong:
// an issuer that cannot sign, a second operation in the same folder, links and FIFOs where files
// belong, a full disk, and a process killed in the middle of an operation.

#include "FakeOpenSSL.h"
#include "FolderHeldElsewhere.h"
#include "IsolatedChild.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "WaitUntil.h"
#include "base/FileError.h"
#include "base/InputError.h"
#include "base/UniqueFd.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"
#include "storage/FolderLock.h"
#include "storage/Staging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sealbright::test {
namespace {

using namespace std::chrono_literals;

// Every file under the working folder, with its bytes and mode.
std::map<std::string, std::pair<std::string, unsigned>> StateOfFolder() {
    std::map<std::string, std::pair<std::string, unsigned>> state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (entry.is_regular_file()) {
            state[entry.path().string()] = {ReadFile(entry.path()), FileMode(entry.path())};
        }
    }
    return state;
}

bool HasTemporaryFiles() {
    for (const char* folder : {".", "Certs"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".sealbright-")) {
                return true;
            }
        }
    }
    return false;
}

bool Generated(OperationOutcome (*run)(const CertParameters&, OperationLog&, UserDialogs&,
                                       const CancelToken*),
               const CertParameters& parameters) {
    TextLog log;
    ScriptedDialogs dialogs;
    const bool succeeded = run(parameters, log, dialogs, nullptr).succeeded;
    EXPECT_TRUE(succeeded) << log.Text();
    return succeeded;
}

CertParameters Protected(std::string password) {
    CertParameters parameters = TestParameters();
    parameters.KeyPasswd = std::move(password);
    return parameters;
}

// An issuer that cannot sign is found before any key is made: a message, no question, no file.
TEST(IssuerThatCannotSign, IsRefusedBeforeAnyKeyIsMade) {
    ScopedWorkingFolder folder;
    ASSERT_TRUE(Generated(GenerateRootCA, Protected("root password")));
    ASSERT_TRUE(Generated(GenerateSubCA, Protected("root password")));
    ASSERT_TRUE(Generated(GenerateUserCert, Protected("root password")));
    const auto before = StateOfFolder();

    struct Case {
        const char* name;
        CertParameters parameters;
        OperationOutcome (*run)(const CertParameters&, OperationLog&, UserDialogs&,
                                const CancelToken*);
        std::string message;
    };
    CertParameters leafAsIssuer = Protected("root password");
    leafAsIssuer.CAName = "User";
    leafAsIssuer.SubCAName = "sub_2";
    CertParameters noRoot = Protected("root password");
    noRoot.CAName = "missing";
    noRoot.SubCAName = "sub_2";
    const Case cases[] = {
        {"WrongPassword", Protected("wrong password"), GenerateSubCA,
         "Certs/CA.key cannot be read with this password"},
        {"NoPassword", Protected(""), GenerateUserCert,
         "Certs/sub_CA.key cannot be read without a password"},
        {"LeafAsIssuer", leafAsIssuer, GenerateSubCA,
         "Certs/User.crt is not a certificate authority, so it cannot sign certificates"},
        {"NoRoot", noRoot, GenerateSubCA,
         "Certs/missing.crt was not found: generate the root CA first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLog log;
        ScriptedDialogs dialogs;
        EXPECT_FALSE(c.run(c.parameters, log, dialogs, nullptr).succeeded);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
        EXPECT_TRUE(dialogs.questions.empty());
        EXPECT_EQ(log.Text(), "");
        EXPECT_EQ(StateOfFolder(), before);
    }
}

// A second operation in the same folder, from another process, is refused while the first runs;
// once it is over, the same operation succeeds.
TEST(SecondOperationInTheFolder, IsRefusedWhileTheFirstRuns) {
    ScopedWorkingFolder folder;
    // Another Sealbright process in the middle of an operation.
    FolderHeldElsewhere holder;
    ASSERT_TRUE(holder.Held());

    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_FALSE(GenerateRootCA(TestParameters(), log, dialogs).succeeded);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kFolderBusyMessage});
    EXPECT_TRUE(CertificateFolderEntries().empty());

    holder.Release();
    EXPECT_TRUE(Generated(GenerateRootCA, TestParameters()));
    EXPECT_EQ(CertificateFolderEntries(), (std::vector<std::string>{"CA.crt", "CA.key"}));
}

// Links and FIFOs where Sealbright's files belong: nothing is written through a link, a FIFO
// is refused at once instead of blocking.
TEST(LinksAndFifos, AreNeverWrittenThrough) {
    ScopedWorkingFolder folder;
    ASSERT_TRUE(Generated(GenerateRootCA, TestParameters()));
    WriteFile("target", "a file the links lead to\n");
    std::filesystem::create_symlink("../target", "Certs/sub_CA.csr");
    WriteFile("Certs/User.csr", "a request of the user's own\n");

    // A request of the same name, linked or not, is left alone: requests live under temporary
    // names while they are signed.
    EXPECT_TRUE(Generated(GenerateSubCA, TestParameters()));
    EXPECT_TRUE(Generated(GenerateUserCert, TestParameters()));
    EXPECT_TRUE(std::filesystem::is_symlink("Certs/sub_CA.csr"));
    EXPECT_EQ(ReadFile("target"), "a file the links lead to\n");
    EXPECT_EQ(ReadFile("Certs/User.csr"), "a request of the user's own\n");

    std::filesystem::remove("openssl.cfg");
    std::filesystem::create_symlink("target", "openssl.cfg");
    TextLog log;
    ScriptedDialogs dialogs;
    EXPECT_THROW(GenerateRootCA(TestParameters(), log, dialogs), InputError);
    EXPECT_EQ(ReadFile("target"), "a file the links lead to\n");

    std::filesystem::remove("openssl.cfg");
    ASSERT_EQ(::mkfifo("openssl.cfg", 0600), 0);
    try {
        GenerateUserCert(TestParameters(), log, dialogs);
        ADD_FAILURE() << "a FIFO was accepted";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "openssl.cfg is not a regular file");
    }
    EXPECT_FALSE(HasTemporaryFiles());
}

// A certificate folder the user may not write: the old world-readable key is neither rewritten
// in place nor lost.
TEST(UnwritableCertificateFolder, KeepsTheOldKey) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake;
    WriteFile("Certs/Key.key", "old key");
    std::filesystem::permissions("Certs/Key.key", static_cast<std::filesystem::perms>(0644));
    HandToUnprivilegedUser(folder.Path());
    HandToUnprivilegedUser("Certs");
    HandToUnprivilegedUser("Certs/Key.key");
    std::filesystem::permissions("Certs", static_cast<std::filesystem::perms>(0555));

    const std::string report = RunUnprivileged([] {
        TextLog log;
        ScriptedDialogs dialogs;
        GenerateKey(TestParameters(), log, dialogs);
        return std::string("no error");
    });

    EXPECT_EQ(report, "FileError: File access denied");
    EXPECT_EQ(ReadFile("Certs/Key.key"), "old key");
    EXPECT_EQ(FileMode("Certs/Key.key"), 0644u);
    EXPECT_TRUE(fake.Calls().empty());
}

// A full disk: OpenSSL may even exit with 0 and leave a short file; the operation fails all the
// same and the old pair stays.
TEST(FullDisk, FailsAndKeepsTheOldPair) {
    ScopedWorkingFolder folder;
    const std::optional<std::string> report = OnSmallDisk([] {
        std::filesystem::create_directory("Certs");
        if (!Generated(GenerateRootCA, TestParameters())) {
            return std::string("the first root failed");
        }
        const std::string oldKey = ReadFile("Certs/CA.key");
        const std::string oldCertificate = ReadFile("Certs/CA.crt");
        {
            // Fill the disk, leaving less than a page.
            std::FILE* filler = std::fopen("filler", "w");
            std::string block(512, 'x');
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   std::fflush(filler) == 0) {
            }
            std::fclose(filler);
        }
        TextLog log;
        ScriptedDialogs dialogs;
        std::string outcome;
        try {
            outcome =
                GenerateRootCA(TestParameters(), log, dialogs).succeeded ? "succeeded" : "failed";
        } catch (const FileError& error) {
            outcome = std::string("FileError: ") + error.what();
        }
        const bool kept =
            ReadFile("Certs/CA.key") == oldKey && ReadFile("Certs/CA.crt") == oldCertificate;
        return outcome + (kept ? ", old pair kept" : ", old pair lost") +
               (HasTemporaryFiles() ? ", temporary files left" : "") + "\n" + log.Text();
    });
    if (!report) {
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here (needs root)";
    }
    const std::string firstLine = report->substr(0, report->find('\n'));
    EXPECT_TRUE(firstLine == "failed, old pair kept" ||
                firstLine == "FileError: I/O error 28, old pair kept")
        << *report;
}

// The processes other than this one whose working folder is `folder`.
std::vector<pid_t> ProcessesIn(const std::filesystem::path& folder) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        if (std::stoi(name) != ::getpid() &&
            std::filesystem::read_symlink(entry.path() / "cwd", error) == folder) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

// Sealbright killed while OpenSSL makes a key: the OpenSSL program dies with it, the old pair
// stays, and the next operation in the folder removes what was left and puts the old
// configuration back.
TEST(KilledInTheMiddle, LeavesNoProcessAndTheOldPair) {
    ScopedWorkingFolder folder;
    ASSERT_TRUE(Generated(GenerateRootCA, TestParameters()));
    const std::string oldConfiguration = ReadFile("openssl.cfg");
    WriteFile("openssl.cfg", oldConfiguration + "# the user's own line\n");
    const auto before = StateOfFolder();
    const std::filesystem::path here = std::filesystem::canonical(folder.Path());

    const pid_t sealbright = ::fork();
    ASSERT_GE(sealbright, 0);
    if (sealbright == 0) {
        CertParameters parameters = TestParameters();
        parameters.KeySize = "16384"; // long enough to be killed in the middle
        TextLog log;
        ScriptedDialogs dialogs;
        GenerateRootCA(parameters, log, dialogs);
        ::_exit(0);
    }
    // Wait until OpenSSL is at work on the new key.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    WaitUntil([&] { return ProcessesIn(here).size() >= 2; }, deadline);
    ASSERT_GE(ProcessesIn(here).size(), 2u) << "OpenSSL never started";
    EXPECT_TRUE(HasTemporaryFiles());
    ASSERT_EQ(::kill(sealbright, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(sealbright, &status, 0), sealbright);

    WaitUntil([&] { return ProcessesIn(here).empty(); }, deadline);
    EXPECT_TRUE(ProcessesIn(here).empty()) << "an OpenSSL process outlived Sealbright";
    EXPECT_EQ(ReadFile("Certs/CA.key"), before.at("./Certs/CA.key").first);
    EXPECT_EQ(ReadFile("Certs/CA.crt"), before.at("./Certs/CA.crt").first);

    {
        const std::optional<FolderLock> lock = FolderLock::TryAcquire(FolderUse::Writing);
        ASSERT_TRUE(lock);
        RecoverInterruptedOperation();
    }
    EXPECT_FALSE(HasTemporaryFiles());
    EXPECT_EQ(StateOfFolder(), before);
}

} // namespace
} // namespace sealbright::test
