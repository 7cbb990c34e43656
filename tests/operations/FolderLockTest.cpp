// The working folder's lock: operations that only read share it with each other; an operation
// that writes holds it alone, and nothing else runs meanwhile.

#include "storage/FolderLock.h"

#include "CaseName.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "operations/ExportOperation.h"
#include "storage/FolderLock.h"
#include "verify/ChainVerification.h"
#include "verify/TlsHandshake.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace sealbright::test {
namespace {

using test::PrintTo;

// One operation under test. writes decides whether a lock held by a reader is already enough to
// turn it away.
struct LockCase {
    const char* name;
    bool writes;
    std::function<OperationOutcome(OperationLog&, UserDialogs&)> run;
};

CertParameters Parameters() {
    CertParameters parameters = TestParameters();
    parameters.CommonName = "localhost";
    return parameters;
}

// SetUp builds a full hierarchy before each case, so an operation that is let through has real
// files to act on and writes to the log.
class FolderLocks : public testing::TestWithParam<LockCase> {
protected:
    void SetUp() override { MakeHierarchy(Parameters()); }
    // The member is built with the fixture, before SetUp runs, so MakeHierarchy writes into this
    // scoped folder.
    ScopedWorkingFolder folder_;
};

TEST_P(FolderLocks, RefuseWhatCannotShare) {
    const LockCase& c = GetParam();
    // Each operation runs twice: once while another writer holds the lock, once while another
    // reader holds it.
    for (const FolderUse held : {FolderUse::Writing, FolderUse::Reading}) {
        SCOPED_TRACE(held == FolderUse::Writing ? "while another writes" : "while another reads");
        // other stays in scope for the whole iteration, so its lock is held while c.run works.
        const std::optional<FolderLock> other = FolderLock::TryAcquire(held);
        ASSERT_TRUE(other);
        TextLog log;
        // The heading "before" marks the log. A refused operation must leave exactly this text
        // behind.
        log.SetHeading("before");
        ScriptedDialogs dialogs;
        c.run(log, dialogs);
        // A held writer refuses every operation, and a held reader refuses only writers. For
        // example, Verify (writes false) run against a held reader gives refused false: it must
        // show no busy message and must add to the log.
        const bool refused = held == FolderUse::Writing || c.writes;
        // The busy message has to be the one and only dialog message exactly when the operation is
        // refused, and absent otherwise.
        EXPECT_EQ(dialogs.messages.size() == 1 && dialogs.messages[0] == kFolderBusyMessage,
                  refused)
            << log.Text();
        // The log equals "before" exactly when the operation is refused, so an operation that is
        // let through must write something.
        EXPECT_EQ(log.Text() == "before", refused) << log.Text();
    }
}

// Two writing operations (Root, Export) and two reading ones (Verify, Handshake) cover both sides
// of the sharing rule.
INSTANTIATE_TEST_SUITE_P(
    Operations, FolderLocks,
    testing::Values(LockCase{"Root", true,
                             [](OperationLog& log, UserDialogs& dialogs) {
                                 return GenerateRootCA(Parameters(), log, dialogs);
                             }},
                    LockCase{"Export", true,
                             [](OperationLog& log, UserDialogs& dialogs) {
                                 ExportChoice choice;
                                 choice.name = "User";
                                 choice.folder = kDefaultExportFolder;
                                 choice.der = true;
                                 return ExportCertificate(choice, log, dialogs);
                             }},
                    LockCase{"Verify", false,
                             [](OperationLog& log, UserDialogs& dialogs) {
                                 return VerifyChainOperation(Parameters(), "User", log, dialogs,
                                                             nullptr);
                             }},
                    LockCase{"Handshake", false,
                             [](OperationLog& log, UserDialogs& dialogs) {
                                 return HandshakeOperation(Parameters(), "User", log, dialogs,
                                                           nullptr);
                             }}),
    CaseName());

} // namespace
} // namespace sealbright::test
