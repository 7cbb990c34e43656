// An operation of a process that died while it put its files in place leaves its journal: the
// next operation, whichever it is, puts the folder back before it plans anything, so that its
// plan is made of the files as they were and not of the half-committed ones.

#include "CaseName.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/TemporaryNames.h"
#include "operations/ChainOperations.h"
#include "operations/ExportOperation.h"
#include "operations/KeyOperations.h"
#include "operations/RenewOperation.h"
#include "operations/RevocationOperations.h"
#include "operations/SignRequestOperation.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace sealbright::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// A folder made before its sub CA kept a record, where a renewal of User died while putting its
// files in place: Certs/User.crt is already the new certificate, the old one waits under its
// temporary name, and the journal names both. The record the renewal would have started is not
// there yet, so an operation that plans before the folder is put back takes the new certificate
// into it, and finds the old one once its commands run.
void LeaveInterruptedRenewal() {
    MakeHierarchy(P256TestParameters());
    fs::remove("Certs/sub_CA.index.txt");
    fs::remove("Certs/sub_CA.index.txt.attr");
    RealOpenSSLOutput(
        {"req", "-new", "-key", "Certs/User.key", "-subj", "/CN=User", "-out", "renewed.csr"});
    RealOpenSSLOutput({"x509", "-req", "-in", "renewed.csr", "-CA", "Certs/sub_CA.crt", "-CAkey",
                       "Certs/sub_CA.key", "-days", "30", "-set_serial", "0x0B", "-out",
                       "renewed.crt"});
    fs::remove("renewed.csr");
    const std::string kept = TemporaryNameFor("./Certs/User.crt");
    fs::create_hard_link("Certs/User.crt", kept);
    fs::rename("renewed.crt", "Certs/User.crt");
    WriteFile(".sealbright-journal", "./Certs/User.crt\t" + kept + "\n");
}

bool NoTemporaryFiles() {
    for (const char* folder : {".", "Certs"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (IsTemporaryName(entry.path().filename().string())) {
                return false;
            }
        }
    }
    return !fs::exists(".sealbright-journal");
}

struct InterruptedCase {
    std::string name;
    std::function<OperationOutcome(OperationLog&, UserDialogs&)> run;
    // What sub_CA's record says of the old Certs/User.crt afterwards ("=Valid (V)"); empty for an
    // operation that starts no record of sub_CA.
    std::string oldUserInRecord;
    bool userReplaced = false; // the operation itself replaces Certs/User.crt (renew)
};

CertParameters Named(std::string ca, std::string sub, std::string user) {
    CertParameters parameters = P256TestParameters();
    parameters.CAName = std::move(ca);
    parameters.SubCAName = std::move(sub);
    parameters.UserName = std::move(user);
    parameters.CommonName = parameters.UserName + ".lab.test";
    return parameters;
}

class InterruptedCommit : public testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedCommit, IsPutBackBeforeTheNextOperationPlans) {
    const InterruptedCase& c = GetParam();
    ScopedWorkingFolder folder;
    LeaveInterruptedRenewal();
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const std::string kept = [] {
        for (const auto& entry : fs::directory_iterator("Certs")) {
            if (IsTemporaryName(entry.path().filename().string())) {
                return entry.path().string();
            }
        }
        return std::string();
    }();
    const std::string old = ReadFile(kept);
    const std::string oldSerial = ReadCertificate(kept).serialHex;

    TextLog log;
    ScriptedDialogs dialogs;
    const OperationOutcome outcome = c.run(log, dialogs);

    EXPECT_TRUE(outcome.succeeded) << log.Text() << testing::PrintToString(dialogs.messages);
    EXPECT_EQ(log.Text().find("Already present"), std::string::npos) << log.Text();
    EXPECT_TRUE(NoTemporaryFiles());
    if (!c.userReplaced) {
        EXPECT_EQ(ReadFile("Certs/User.crt"), old);
    }
    if (!c.oldUserInRecord.empty()) {
        EXPECT_NE(StatusInRecord("sub_CA", oldSerial).find(c.oldUserInRecord), std::string::npos)
            << StatusInRecord("sub_CA", oldSerial);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, InterruptedCommit,
    testing::Values(
        InterruptedCase{"Key",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return GenerateKey(P256TestParameters(), log, dialogs, nullptr);
                        },
                        "", false},
        InterruptedCase{"Root",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return GenerateRootCA(Named("CA2", "sub_CA", "User"), log, dialogs,
                                                  nullptr);
                        },
                        "", false},
        InterruptedCase{"Sub",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return GenerateSubCA(Named("CA", "sub2", "User"), log, dialogs,
                                                 nullptr);
                        },
                        "", false},
        InterruptedCase{"User",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return GenerateUserCert(Named("CA", "sub_CA", "www2"), log, dialogs,
                                                    nullptr);
                        },
                        "=Valid (V)", false},
        InterruptedCase{"Chain",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return GenerateChain(Named("CA3", "sub3", "www3"), {}, log, dialogs,
                                                 nullptr);
                        },
                        "", false},
        InterruptedCase{"Sign",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt",
                                               "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                                               "www.key", "-subj", "/CN=www.lab.test", "-addext",
                                               "subjectAltName=DNS:www.lab.test", "-out",
                                               "www.csr"});
                            SignRequestChoice choice;
                            choice.request = "www.csr";
                            choice.name = "www";
                            return SignRequest(P256TestParameters(), choice, log, dialogs, nullptr);
                        },
                        "=Valid (V)", false},
        InterruptedCase{"Renew",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return RenewCertificate(P256TestParameters(), {"User", "90", false},
                                                    log, dialogs, nullptr);
                        },
                        "=Revoked (R)", true},
        InterruptedCase{"Revoke",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return RevokeCertificate(P256TestParameters(), "User", "keyCompromise",
                                                     log, dialogs, nullptr);
                        },
                        "=Revoked (R)", false},
        InterruptedCase{"Crl",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            return PublishCrl(P256TestParameters(), "sub_CA", "30", log, dialogs,
                                              nullptr);
                        },
                        "=Valid (V)", false},
        InterruptedCase{"Export",
                        [](OperationLog& log, UserDialogs& dialogs) {
                            ExportChoice choice;
                            choice.name = "User";
                            choice.folder = "out";
                            choice.fullchain = true;
                            return ExportCertificate(choice, log, dialogs, nullptr);
                        },
                        "", false}),
    CaseName());

} // namespace
} // namespace sealbright::test
