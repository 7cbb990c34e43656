// Every operation is all or nothing: whatever step fails, and however, the folders hold exactly
// the files they held before, with the same bytes and modes, and no temporary file.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                       const CancelToken*);

// Every file under the working folder, with its bytes and mode.
using FolderState = std::map<std::string, std::pair<std::string, unsigned>>;

FolderState StateOfFolder() {
    FolderState state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
        if (entry.is_regular_file()) {
            state[entry.path().string()] = {ReadFile(entry.path()), FileMode(entry.path())};
        }
    }
    return state;
}

// A folder with a whole old hierarchy in it (real, so that the issuer checks pass), all of which
// a failed operation must keep.
void WriteOldHierarchy() {
    MakeHierarchy(TestParameters());
    WriteFile("openssl.cfg", "[req]\nold = configuration\n");
    WriteFile("Certs/Key.key", "old key of Key");
    std::filesystem::permissions("Certs/Key.key", static_cast<std::filesystem::perms>(0600));
}

// A log that cancels the running operation as soon as the command shows it has started.
class CancellingLog : public TextLog {
public:
    explicit CancellingLog(CancelToken& token) : token_(token) {}
    void Progress(std::string_view piece) override {
        if (piece.find("started") != std::string_view::npos) {
            token_.Cancel();
        }
    }

private:
    CancelToken& token_;
};

enum class Fault { ExitStatus, Killed, Cancelled, OutputMissing, OutputUnreadable };

struct FaultCase {
    std::string name;
    Operation run;
    int call; // the number of the fake program's call that fails (see FakeAnswers)
    Fault fault;
    std::string step; // as the failure line names it
    std::string kind; // "key", "request" or "certificate"
    std::string file; // the file the step makes
};

FakeAnswers AnswersFor(const FaultCase& c) {
    const std::string call = "#" + std::to_string(c.call);
    switch (c.fault) {
    case Fault::ExitStatus:
        return {{call, {"unable to go on\n", 1}}};
    case Fault::Killed:
        return {{call, {"", 0, true, "kill -9 $$"}}};
    case Fault::Cancelled:
        return {{call, {"started\n", 0, true, "exec /bin/sleep 3600"}}};
    case Fault::OutputMissing:
        return {{call, {"", 0, false}}};
    case Fault::OutputUnreadable:
        // The command writes its file and succeeds; the file does not read back.
        return {{call, {"", 0, true, "", true}}};
    }
    return {};
}

std::string ExpectedLastLine(const FaultCase& c) {
    switch (c.fault) {
    case Fault::ExitStatus:
        return "Failed to " + c.step + ": exit status 1";
    case Fault::Killed:
        return "Failed to " + c.step + ": killed by signal 9";
    case Fault::Cancelled:
        return "Operation cancelled while trying to " + c.step;
    case Fault::OutputMissing:
        return "Failed to " + c.step + ": " + c.file + " was not written";
    case Fault::OutputUnreadable:
        return "Failed to " + c.step + ": the new " + c.kind + " does not read back (" + c.file +
               " does not hold a " +
               (c.kind == "key"       ? "private key"
                : c.kind == "request" ? "certificate request"
                                      : "certificate") +
               ")";
    }
    return {};
}

std::vector<FaultCase> EveryStepAndFault() {
    struct MakingStep {
        const char* operation;
        Operation run;
        int call;
        std::string step;
        std::string kind;
        std::string file;
    };
    // The fake program's calls, one per step: the issuer checks and the read-backs are made
    // in the process itself.
    const std::vector<MakingStep> steps = {
        {"Key", GenerateKey, 1, "generate the key Certs/Key.key", "key", "Certs/Key.key"},
        {"Root", GenerateRootCA, 1, "generate the key Certs/CA.key", "key", "Certs/CA.key"},
        {"Root", GenerateRootCA, 2, "self-sign the certificate Certs/CA.crt", "certificate",
         "Certs/CA.crt"},
        {"SubCA", GenerateSubCA, 1, "generate the key Certs/sub_CA.key", "key", "Certs/sub_CA.key"},
        {"SubCA", GenerateSubCA, 2, "create the request Certs/sub_CA.csr", "request",
         "Certs/sub_CA.csr"},
        {"SubCA", GenerateSubCA, 3, "sign Certs/sub_CA.crt with Certs/CA.crt", "certificate",
         "Certs/sub_CA.crt"},
        {"User", GenerateUserCert, 1, "generate the key Certs/User.key", "key", "Certs/User.key"},
        {"User", GenerateUserCert, 2, "create the request Certs/User.csr", "request",
         "Certs/User.csr"},
        {"User", GenerateUserCert, 3, "sign Certs/User.crt with Certs/sub_CA.crt", "certificate",
         "Certs/User.crt"},
    };
    const std::pair<Fault, const char*> faults[] = {{Fault::ExitStatus, "ExitStatus"},
                                                    {Fault::Killed, "Killed"},
                                                    {Fault::Cancelled, "Cancelled"},
                                                    {Fault::OutputMissing, "OutputMissing"},
                                                    {Fault::OutputUnreadable, "Unreadable"}};
    std::vector<FaultCase> cases;
    for (const MakingStep& s : steps) {
        for (const auto& [fault, faultName] : faults) {
            cases.push_back({std::string(s.operation) + "Call" + std::to_string(s.call) + faultName,
                             s.run, s.call, fault, s.step, s.kind, s.file});
        }
    }
    return cases;
}

class EveryFault : public testing::TestWithParam<FaultCase> {};

TEST_P(EveryFault, LeavesTheFoldersAsTheyWere) {
    const FaultCase& c = GetParam();
    ScopedWorkingFolder folder;
    WriteOldHierarchy();
    FakeOpenSSL fake(AnswersFor(c));
    const FolderState before = StateOfFolder();
    CancelToken token;
    CancellingLog log(token);
    ScriptedDialogs dialogs; // answers yes: replace them once the new ones are ready

    const OperationOutcome outcome = c.run(TestParameters(), log, dialogs, &token);

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.writtenFiles.empty());
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_NE(log.Text().find("\n" + ExpectedLastLine(c)), std::string::npos) << log.Text();
    EXPECT_TRUE(log.Text().ends_with("\n")) << log.Text();
    EXPECT_EQ(log.Text().find("generated"), std::string::npos) << log.Text();
    EXPECT_EQ(StateOfFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryFault, testing::ValuesIn(EveryStepAndFault()));

// The issuer checks fail before anything is made: a message, no question, nothing touched, and
// no OpenSSL command run.
struct IssuerFaultCase {
    const char* name;
    Operation run;
    void (*spoil)();
    std::string message;
};

void RunOpenSSLOrFail(std::vector<std::string> arguments) {
    const RunResult result = RunRealOpenSSL(std::move(arguments));
    ASSERT_TRUE(result.Succeeded()) << result.output;
}

class IssuerFault : public testing::TestWithParam<IssuerFaultCase> {};

TEST_P(IssuerFault, StopsBeforeAnythingIsMade) {
    const IssuerFaultCase& c = GetParam();
    ScopedWorkingFolder folder;
    WriteOldHierarchy();
    c.spoil();
    FakeOpenSSL fake;
    const FolderState before = StateOfFolder();
    TextLog log;
    log.SetHeading("earlier log");
    ScriptedDialogs dialogs;

    EXPECT_FALSE(c.run(TestParameters(), log, dialogs, nullptr).succeeded);

    EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(log.Text(), "earlier log");
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_EQ(StateOfFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, IssuerFault,
    testing::Values(
        IssuerFaultCase{"CertificateUnreadable", GenerateSubCA,
                        [] { WriteFile("Certs/CA.crt", "unreadable\n"); },
                        "Certs/CA.crt does not hold a certificate"},
        IssuerFaultCase{"CertificateIsAFifo", GenerateSubCA,
                        [] {
                            std::filesystem::remove("Certs/CA.crt");
                            ASSERT_EQ(::mkfifo("Certs/CA.crt", 0600), 0);
                        },
                        "Certs/CA.crt is not a regular file"},
        IssuerFaultCase{
            "NotAnAuthority", GenerateSubCA,
            [] {
                std::filesystem::copy_file("Certs/User.crt", "Certs/CA.crt",
                                           std::filesystem::copy_options::overwrite_existing);
                std::filesystem::copy_file("Certs/User.key", "Certs/CA.key",
                                           std::filesystem::copy_options::overwrite_existing);
            },
            "Certs/CA.crt is not a certificate authority, so it cannot sign "
            "certificates"},
        IssuerFaultCase{"KeyDoesNotOpen", GenerateUserCert,
                        [] {
                            RunOpenSSLOrFail({"pkey", "-in", "Certs/sub_CA.key", "-aes256",
                                              "-passout", "pass:secret", "-out", "encrypted"});
                            std::filesystem::rename("encrypted", "Certs/sub_CA.key");
                        },
                        "Certs/sub_CA.key cannot be read without a password"},
        IssuerFaultCase{"KeyOfAnotherCertificate", GenerateUserCert,
                        [] {
                            std::filesystem::copy_file(
                                "Certs/User.key", "Certs/sub_CA.key",
                                std::filesystem::copy_options::overwrite_existing);
                        },
                        "Certs/sub_CA.key does not belong to Certs/sub_CA.crt"}),
    CaseName());

} // namespace
} // namespace sealbright::test
