// Every operation is all or nothing: whatever step fails, and however, the folders hold exactly
// the files they held before, with the same bytes and modes, and no temporary file.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "WaitUntil.h"
#include "operations/ChainOperations.h"
#include "operations/ExportOperation.h"
#include "operations/KeyOperations.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "operations/SignRequestOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Operation = OperationOutcome (*)(const CertParameters&, OperationLog&, UserDialogs&,
                                       const CancelToken*);

// Every file under the working folder, with its bytes and mode.
using FolderState = std::map<std::string, std::pair<std::string, unsigned>>;

// Records each regular file below "." by path, with its bytes and mode; directories and other
// kinds of file are left out, so a leftover temporary file shows as an extra key and a rewritten
// or re-moded file as a changed value.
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
    // openssl.cfg and Key.key get recognisable old contents, and the key gets mode 0600, so any
    // rewrite or mode change alters the recorded state.
    WriteFile("openssl.cfg", "[req]\nold = configuration\n");
    WriteFile("Certs/Key.key", "old key of Key");
    std::filesystem::permissions("Certs/Key.key", static_cast<std::filesystem::perms>(0600));
}

// A log that cancels the running operation as soon as the command shows it has started.
class CancellingLog : public TextLog {
public:
    explicit CancellingLog(CancelToken& token) : token_(token) {}
    // The Cancelled fault's fake command prints "started" and then sleeps, so the operation ends
    // only through this cancellation.
    void Progress(std::string_view piece) override {
        if (piece.find("started") != std::string_view::npos) {
            token_.Cancel();
        }
    }

private:
    CancelToken& token_;
};

// Five ways a command can fail; AnswersFor turns each into the fake program's answer, and
// ExpectedLastLine into the failure line the log must hold.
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

// The answer is keyed "#<call>", e.g. "#2" for the second call, and is the only one given.
FakeAnswers AnswersFor(const FaultCase& c) {
    const std::string call = "#" + std::to_string(c.call);
    switch (c.fault) {
    case Fault::ExitStatus:
        return {{call, {"unable to go on\n", 1}}};
    case Fault::Killed:
        // The command kills its own shell with signal 9, which ExpectedLastLine reports as "killed
        // by signal 9".
        return {{call, {"", 0, true, "kill -9 $$"}}};
    case Fault::Cancelled:
        // Prints "started" for CancellingLog and then waits an hour, so only cancellation stops
        // it.
        return {{call, {"started\n", 0, true, "exec /bin/sleep 3600"}}};
    case Fault::OutputMissing:
        return {{call, {"", 0, false}}};
    case Fault::OutputUnreadable:
        // The command writes its file and succeeds; the file does not read back.
        return {{call, {"", 0, true, "", true}}};
    }
    // Only an out-of-range Fault reaches here; it then gives no answers at all.
    return {};
}

// Example: SubCA call 2 with OutputUnreadable gives "Failed to create the request
// Certs/sub_CA.csr: the new request does not read back (Certs/sub_CA.csr does not hold a
// certificate request)".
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

// Nine making steps times five faults gives 45 cases, named like "SubCACall3Killed". Each step is
// found by the number of its fake call, which has to match the order the operation runs its
// commands: Root's key is call 1 and its self-signing call 2.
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
    // Taken after the fake is installed, so whatever it sets up is part of the baseline the folder
    // must return to.
    const FolderState before = StateOfFolder();
    CancelToken token;
    CancellingLog log(token);
    ScriptedDialogs dialogs; // answers yes: replace them once the new ones are ready

    const OperationOutcome outcome = c.run(TestParameters(), log, dialogs, &token);

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.writtenFiles.empty());
    // The replace question is asked exactly once, whichever step fails.
    EXPECT_EQ(dialogs.questions.size(), 1u);
    // The failure line must start a line of its own and the log must end with a newline; the word
    // "generated" must not appear anywhere.
    EXPECT_NE(log.Text().find("\n" + ExpectedLastLine(c)), std::string::npos) << log.Text();
    EXPECT_TRUE(log.Text().ends_with("\n")) << log.Text();
    EXPECT_EQ(log.Text().find("generated"), std::string::npos) << log.Text();
    // The same paths with the same bytes and modes, and nothing added.
    EXPECT_EQ(StateOfFolder(), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryFault, testing::ValuesIn(EveryStepAndFault()));

// The operations on what the folder holds (sign, renew, revoke, crl, export), held to the same:
// each of the operation's OpenSSL commands in turn fails in each of the five ways, and every file
// is as it was. Their commands are counted as they run, so a step added later is covered too.
struct LaterOperationCase {
    // The operation followed by the fault, e.g. "RenewWithNewKeyCancelled".
    std::string name;
    // Runs the operation with its own fixed choices; only the log, dialogs and cancel token come
    // from the test.
    std::function<OperationOutcome(OperationLog&, UserDialogs&, const CancelToken*)> run;
    Fault fault;
};

void MakeRequest() {
    RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "www.key", "-subj", "/CN=www.lab.test", "-addext",
                       "subjectAltName=DNS:www.lab.test", "-out", "www.csr"});
}

class EveryFaultOfLaterOperations : public testing::TestWithParam<LaterOperationCase> {};

TEST_P(EveryFaultOfLaterOperations, LeavesTheFoldersAsTheyWere) {
    const LaterOperationCase& c = GetParam();
    // Beyond the last command the fault is never met: the operation then succeeds.
    bool met = true;
    int call = 1;
    // Call 1, 2, ... fails in turn, each in a fresh folder; the loop ends when the operation no
    // longer reaches the failing call, or after call 19.
    for (; met && call < 20; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        ScopedWorkingFolder folder;
        WriteOldHierarchy();
        MakeRequest();
        FaultCase fault;
        fault.call = call;
        fault.fault = c.fault;
        FakeOpenSSL fake(AnswersFor(fault));
        const FolderState before = StateOfFolder();
        CancelToken token;
        TextLog log;
        ScriptedDialogs dialogs;
        // A command that holds on is cancelled once it runs, as the Cancel button would; a step
        // whose output reaches the log only when it fails shows nothing there to wait for.
        std::atomic<bool> done{false};
        // For Cancelled only: waits up to 60 seconds until the fake has seen `call` calls (the
        // failing command has started) or the operation has returned, then cancels.
        std::thread canceller([&] {
            if (c.fault == Fault::Cancelled &&
                WaitUntil([&] { return done.load() || fake.Calls().size() >= std::size_t(call); },
                          std::chrono::seconds(60))) {
                token.Cancel();
            }
        });
        const OperationOutcome outcome = c.run(log, dialogs, &token);
        // Set before join: when the fault is never met, the waiting thread would otherwise sit out
        // its 60 seconds.
        done.store(true);
        canceller.join();
        // Fewer calls than `call` means the operation ran its last command before the faulty one,
        // so it must have succeeded.
        met = fake.Calls().size() >= std::size_t(call);
        if (!met) {
            EXPECT_TRUE(outcome.succeeded) << log.Text();
            break;
        }
        EXPECT_FALSE(outcome.succeeded) << log.Text();
        EXPECT_TRUE(outcome.writtenFiles.empty());
        // Step names differ by operation, so any failure or cancellation line is accepted.
        EXPECT_TRUE(log.Text().find("\nFailed to ") != std::string::npos ||
                    log.Text().find("\nOperation cancelled while trying to ") != std::string::npos)
            << log.Text();
        EXPECT_EQ(StateOfFolder(), before);
    }
    // Breaking in the first round leaves call at 1, so this fails when the operation ran no
    // OpenSSL command at all.
    EXPECT_GT(call, 1);
}

// Six operations times five faults gives 30 cases.
std::vector<LaterOperationCase> EveryLaterOperationAndFault() {
    using Run = std::function<OperationOutcome(OperationLog&, UserDialogs&, const CancelToken*)>;
    const std::pair<const char*, Run> operations[] = {
        {"Sign",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             SignRequestChoice choice;
             choice.request = "www.csr";
             choice.name = "www";
             return SignRequest(TestParameters(), choice, log, dialogs, cancel);
         }},
        {"Renew",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             return RenewCertificate(TestParameters(), {"User", "90", false}, log, dialogs, cancel);
         }},
        {"RenewWithNewKey",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             return RenewCertificate(TestParameters(), {"sub_CA", "", true}, log, dialogs, cancel);
         }},
        {"Revoke",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             return RevokeCertificate(TestParameters(), "User", "keyCompromise", log, dialogs,
                                      cancel);
         }},
        {"Crl",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             return PublishCrl(TestParameters(), "sub_CA", "30", log, dialogs, cancel);
         }},
        {"Export",
         [](OperationLog& log, UserDialogs& dialogs, const CancelToken* cancel) {
             // One export asks for the full chain, the key and a PKCS#12 file with a password
             // together.
             ExportChoice choice;
             choice.name = "User";
             choice.folder = "out";
             choice.fullchain = true;
             choice.key = true;
             choice.p12 = true;
             choice.exportPassword = "export password";
             return ExportCertificate(choice, log, dialogs, cancel);
         }},
    };
    const std::pair<Fault, const char*> faults[] = {{Fault::ExitStatus, "ExitStatus"},
                                                    {Fault::Killed, "Killed"},
                                                    {Fault::Cancelled, "Cancelled"},
                                                    {Fault::OutputMissing, "OutputMissing"},
                                                    {Fault::OutputUnreadable, "Unreadable"}};
    std::vector<LaterOperationCase> cases;
    for (const auto& [operation, run] : operations) {
        for (const auto& [fault, faultName] : faults) {
            cases.push_back({std::string(operation) + faultName, run, fault});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryFaultOfLaterOperations,
                         testing::ValuesIn(EveryLaterOperationAndFault()), CaseName());

// The issuer checks fail before anything is made: a message, no question, nothing touched, and
// no OpenSSL command run.
struct IssuerFaultCase {
    const char* name;
    Operation run;
    // Damages the old hierarchy so that one issuer check must fail.
    void (*spoil)();
    // The one message the dialogs must show.
    std::string message;
};

void RunOpenSSLOrFail(std::vector<std::string> arguments) {
    const RunResult result = RunRealOpenSSL(std::move(arguments));
    // ASSERT only returns from this helper; the failure is still recorded for the test.
    ASSERT_TRUE(result.Succeeded()) << result.output;
}

class IssuerFault : public testing::TestWithParam<IssuerFaultCase> {};

TEST_P(IssuerFault, StopsBeforeAnythingIsMade) {
    const IssuerFaultCase& c = GetParam();
    ScopedWorkingFolder folder;
    WriteOldHierarchy();
    c.spoil();
    // No answers given: any call is recorded, and the test demands none.
    FakeOpenSSL fake;
    const FolderState before = StateOfFolder();
    TextLog log;
    // Anything the operation adds to the log would change its text from exactly this heading.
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
                            // Opening a FIFO with no writer for reading blocks, so the file type
                            // has to be checked before it is opened, or the test would hang.
                            std::filesystem::remove("Certs/CA.crt");
                            ASSERT_EQ(::mkfifo("Certs/CA.crt", 0600), 0);
                        },
                        "Certs/CA.crt is not a regular file"},
        IssuerFaultCase{
            "NotAnAuthority", GenerateSubCA,
            [] {
                // A matching certificate and key that are not an authority, so only the authority
                // check can fail.
                std::filesystem::copy_file("Certs/User.crt", "Certs/CA.crt",
                                           std::filesystem::copy_options::overwrite_existing);
                std::filesystem::copy_file("Certs/User.key", "Certs/CA.key",
                                           std::filesystem::copy_options::overwrite_existing);
            },
            "Certs/CA.crt is not a certificate authority, so it cannot sign "
            "certificates"},
        IssuerFaultCase{"KeyDoesNotOpen", GenerateUserCert,
                        [] {
                            // Encrypts the issuer's key under a passphrase and puts it back in
                            // place: it still matches the certificate but cannot be read without a
                            // password.
                            RunOpenSSLOrFail({"pkey", "-in", "Certs/sub_CA.key", "-aes256",
                                              "-passout", "pass:secret", "-out", "encrypted"});
                            std::filesystem::rename("encrypted", "Certs/sub_CA.key");
                        },
                        "Certs/sub_CA.key cannot be read without a password"},
        IssuerFaultCase{"KeyOfAnotherCertificate", GenerateUserCert,
                        [] {
                            // The User key is readable but is not the key of sub_CA.crt.
                            std::filesystem::copy_file(
                                "Certs/User.key", "Certs/sub_CA.key",
                                std::filesystem::copy_options::overwrite_existing);
                        },
                        "Certs/sub_CA.key does not belong to Certs/sub_CA.crt"}),
    CaseName());

} // namespace
} // namespace sealbright::test
