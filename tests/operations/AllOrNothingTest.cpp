// Every operation is all or nothing: whatever step fails, and however, the folders hold exactly
// the files they held before, with the same bytes and modes, and no temporary file.

#include "ChainOperations.h"
#include "KeyOperations.h"
#include "OperationsTestSupport.h"
#include "TestSupport.h"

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

// A folder with a whole old hierarchy in it, all of which a failed operation must keep.
void WriteOldHierarchy() {
    WriteFile("openssl.cfg", "[req]\nold = configuration\n");
    for (const char* name : {"Key", "CA", "sub_CA", "User"}) {
        WriteFile("Certs/" + std::string(name) + ".key", "old key of " + std::string(name));
        std::filesystem::permissions("Certs/" + std::string(name) + ".key",
                                     static_cast<std::filesystem::perms>(0600));
        WriteFile("Certs/" + std::string(name) + ".crt", "old certificate of " + std::string(name));
        std::filesystem::permissions("Certs/" + std::string(name) + ".crt",
                                     static_cast<std::filesystem::perms>(0644));
    }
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
        return {{"#" + std::to_string(c.call + 1), {"unable to load\n", 1}}};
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
        return "Failed to " + c.step + ": the new " + c.kind +
               " does not read back (exit status 1)";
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
    // The fake program's calls: Generate Key and the root make a file and read it back at each
    // step; the sub CA and the user certificate first check their issuer with two calls.
    const std::vector<MakingStep> steps = {
        {"Key", GenerateKey, 1, "generate the key Certs/Key.key", "key", "Certs/Key.key"},
        {"Root", GenerateRootCA, 1, "generate the key Certs/CA.key", "key", "Certs/CA.key"},
        {"Root", GenerateRootCA, 3, "self-sign the certificate Certs/CA.crt", "certificate",
         "Certs/CA.crt"},
        {"SubCA", GenerateSubCA, 3, "generate the key Certs/sub_CA.key", "key", "Certs/sub_CA.key"},
        {"SubCA", GenerateSubCA, 5, "create the request Certs/sub_CA.csr", "request",
         "Certs/sub_CA.csr"},
        {"SubCA", GenerateSubCA, 7, "sign Certs/sub_CA.crt with Certs/CA.crt", "certificate",
         "Certs/sub_CA.crt"},
        {"User", GenerateUserCert, 3, "generate the key Certs/User.key", "key", "Certs/User.key"},
        {"User", GenerateUserCert, 5, "create the request Certs/User.csr", "request",
         "Certs/User.csr"},
        {"User", GenerateUserCert, 7, "sign Certs/User.crt with Certs/sub_CA.crt", "certificate",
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
    FakeOpenSSL fake(AnswersFor(c));
    WriteOldHierarchy();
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

// The issuer checks fail before anything is made: a message, no question, nothing touched.
struct IssuerFaultCase {
    const char* name;
    Operation run;
    FakeAnswers answers;
    std::string message;
};

class IssuerFault : public testing::TestWithParam<IssuerFaultCase> {};

TEST_P(IssuerFault, StopsBeforeAnythingIsMade) {
    const IssuerFaultCase& c = GetParam();
    ScopedWorkingFolder folder;
    FakeOpenSSL fake(c.answers);
    WriteOldHierarchy();
    const FolderState before = StateOfFolder();
    TextLog log;
    log.SetHeading("earlier log");
    ScriptedDialogs dialogs;

    EXPECT_FALSE(c.run(TestParameters(), log, dialogs, nullptr).succeeded);

    EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_EQ(log.Text(), "earlier log");
    EXPECT_EQ(fake.Calls().size(), c.answers.count("#1") ? 1u : 2u);
    EXPECT_EQ(StateOfFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, IssuerFault,
    testing::Values(
        IssuerFaultCase{"CertificateUnreadable",
                        GenerateSubCA,
                        {{"#1", {"unable to load certificate\n", 1}}},
                        "Certs/CA.crt cannot be read: exit status 1"},
        IssuerFaultCase{"NotAnAuthority",
                        GenerateSubCA,
                        {{"#1", {kFakePublicKey + "X509v3 Basic Constraints:\n    CA:FALSE\n"}}},
                        "Certs/CA.crt is not a certificate authority, so it cannot sign "
                        "certificates"},
        IssuerFaultCase{"KeyDoesNotOpen",
                        GenerateUserCert,
                        {{"#2", {"bad decrypt\n", 1}}},
                        "Certs/sub_CA.key cannot be read without a password"},
        IssuerFaultCase{"KeyOfAnotherCertificate",
                        GenerateUserCert,
                        {{"#2", {"-----BEGIN PUBLIC KEY-----\nOTHER\n-----END PUBLIC KEY-----\n"}}},
                        "Certs/sub_CA.key does not belong to Certs/sub_CA.crt"}),
    [](const testing::TestParamInfo<IssuerFaultCase>& info) { return info.param.name; });

} // namespace
} // namespace sealbright::test
