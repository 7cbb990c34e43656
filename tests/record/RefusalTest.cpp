// A refusal of the menus' and the commands' operations reaches the user one way, whichever check
// or plan raised it: one message, a sentence, the operation not completed, nothing run or
// written, nothing thrown to the window's error box.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ExportOperation.h"
#include "operations/ImportOperation.h"
#include "operations/OcspOperation.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "report/OperationLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sealbright::test {
namespace {

using test::PrintTo;

// A short label for the case, used as its test name through CaseName().
struct RefusalCase {
    std::string name;
    // The refused operation, run against the test's log and its scripted dialogs.
    std::function<OperationOutcome(OperationLog&, UserDialogs&)> run;
    // The exact and only dialog message expected.
    std::string message;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, IsOneMessageAndChangesNothing) {
    ScopedWorkingFolder folder;
    const std::vector<std::string> entries = CertificateFolderEntries();
    FakeOpenSSL fake;
    TextLog log;
    ScriptedDialogs dialogs;
    // The outcome starts as succeeded. If `run` throws, the assignment is skipped, and
    // EXPECT_FALSE below fails along with EXPECT_NO_THROW.
    OperationOutcome outcome{true, {}};
    EXPECT_NO_THROW(outcome = GetParam().run(log, dialogs));
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_TRUE(outcome.writtenFiles.empty());
    // Exactly one message, equal in full. A second message or a different wording fails the test,
    // and the log is printed to help.
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{GetParam().message}) << log.Text();
    // An empty call list means the refusal came before any OpenSSL command ran.
    EXPECT_TRUE(fake.Calls().empty());
    // The folder's entries are compared with the list taken before the run, so nothing may be
    // created or removed.
    EXPECT_EQ(CertificateFolderEntries(), entries);
}

// An export choice of the named certificate with its full chain into "exported". Only the name
// varies between cases.
ExportChoice FullChainOf(const std::string& name) {
    ExportChoice choice;
    choice.name = name;
    choice.folder = "exported";
    choice.fullchain = true;
    return choice;
}

// The refusals cover a "/" in a name, a leading "." in a name, a certificate that is not there, a
// CRL validity of 0 outside 1 to 3650, an import with nothing given, and an OCSP authority named
// with a path. Each is expected as a single sentence.
INSTANTIATE_TEST_SUITE_P(
    Operations, Refusal,
    testing::Values(
        RefusalCase{
            "RenewAName",
            [](OperationLog& log, UserDialogs& dialogs) {
                return RenewCertificate(P256TestParameters(), {"../User", "", false}, log, dialogs);
            },
            "The name must not contain \"/\"."},
        RefusalCase{
            "RenewWhatIsNotThere",
            [](OperationLog& log, UserDialogs& dialogs) {
                return RenewCertificate(P256TestParameters(), {"Nobody", "", false}, log, dialogs);
            },
            "Certs/Nobody.crt was not found: there is nothing to renew."},
        RefusalCase{"RevokeAName",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        return RevokeCertificate(P256TestParameters(), ".User", "unspecified", log,
                                                 dialogs);
                    },
                    "The certificate name must not start with \".\"."},
        RefusalCase{"CrlOfAName",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        return PublishCrl(P256TestParameters(), "../CA", "30", log, dialogs);
                    },
                    "The authority name must not contain \"/\"."},
        RefusalCase{"CrlForNoDays",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        return PublishCrl(P256TestParameters(), "CA", "0", log, dialogs);
                    },
                    "The CRL validity must be a whole number of days from 1 to 3650."},
        RefusalCase{"ExportAName",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        return ExportCertificate(FullChainOf("../User"), log, dialogs);
                    },
                    "The certificate name must not contain \"/\"."},
        RefusalCase{"ImportNothing",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        return ImportFiles(P256TestParameters(), ImportChoice{}, log, dialogs,
                                           nullptr);
                    },
                    "Give the authority's certificate and its key. Nothing was imported."},
        RefusalCase{"OcspForAName",
                    [](OperationLog& log, UserDialogs& dialogs) {
                        OcspChoice choice;
                        choice.authority = "../CA";
                        const CancelToken cancel;
                        return ServeOcsp(P256TestParameters(), choice, log, dialogs, cancel);
                    },
                    "The authority name must not contain \"/\"."}),
    CaseName());

} // namespace
} // namespace sealbright::test
