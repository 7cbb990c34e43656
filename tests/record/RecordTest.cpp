// The record of what each authority issued, in OpenSSL's own database format: written in the same
// commit as the certificate, read by the OpenSSL program itself.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "RealOpenSSL.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "base/InputError.h"
#include "inventory/Inventory.h"
#include "operations/ChainOperations.h"
#include "operations/RevocationOperations.h"
#include "report/OperationLog.h"
#include "x509/CertificateReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

// One route to building the hierarchy. `make` returns false when building it failed, which stops
// the test before any file is read.
struct ChainCase {
    std::string name;
    std::function<bool()> make;
};

class SignedCertificates : public testing::TestWithParam<ChainCase> {};

TEST_P(SignedCertificates, AreValidInTheirIssuersRecord) {
    // Every file this test reads and writes lives under the relative folder "Certs".
    ScopedWorkingFolder folder;
    ASSERT_TRUE(GetParam().make());

    // Each certificate is looked up in its issuer's record. The sub CA is found in the root's
    // record "CA", and the user certificate in "sub_CA". The lookup goes by the serial read from
    // the certificate.
    EXPECT_NE(
        StatusInRecord("CA", ReadCertificate("Certs/sub_CA.crt").serialHex).find("=Valid (V)"),
        std::string::npos);
    EXPECT_NE(
        StatusInRecord("sub_CA", ReadCertificate("Certs/User.crt").serialHex).find("=Valid (V)"),
        std::string::npos);
    // The attributes let a subject be issued again, as every renewal does.
    EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt.attr"), "unique_subject = no\n");
    // No entry whose name starts with "." may remain in Certs once the operation has finished.
    for (const auto& entry : std::filesystem::directory_iterator("Certs")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(ByOperation, SignedCertificates,
                         testing::Values(ChainCase{"OneLevelAtATime",
                                                   [] {
                                                       // MakeHierarchy returns nothing and fails through
                                                       // gtest assertions. HasFatalFailure turns a failed
                                                       // ASSERT inside it into the false that the case must
                                                       // return.
                                                       MakeHierarchy(P256TestParameters());
                                                       return !testing::Test::HasFatalFailure();
                                                   }},
                                         ChainCase{"TheChainInOneCommit",
                                                   [] {
                                                       TextLog log;
                                                       ScriptedDialogs dialogs;
                                                       return GenerateChain(P256TestParameters(),
                                                                            {}, log, dialogs,
                                                                            nullptr)
                                                           .succeeded;
                                                   }}),
                         CaseName());

// A certificate of the folder that the authority signed and its record lacks (made before the
// record, or copied in) is taken in by the next operation that signs, with a line in the log.
TEST(Record, TakesInTheCertificatesItLacks) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    // Removing the sub CA's record and its attributes leaves User.crt, which is already in Certs,
    // signed but unrecorded. It becomes a second certificate for the next signing to take in.
    std::filesystem::remove("Certs/sub_CA.index.txt");
    std::filesystem::remove("Certs/sub_CA.index.txt.attr");
    // The real OpenSSL program makes a key and a request for a certificate that never passed
    // through this program.
    RealOpenSSLOutput({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                       "-nodes", "-keyout", "Certs/Copied.key", "-subj", "/CN=copied.lab.test",
                       "-out", "copied.csr"});
    // The sub CA signs that request directly with the fixed serial 0x0A. The resulting Copied.crt
    // sits in Certs with no line in any record.
    RealOpenSSLOutput({"x509", "-req", "-in", "copied.csr", "-CA", "Certs/sub_CA.crt", "-CAkey",
                       "Certs/sub_CA.key", "-days", "30", "-set_serial", "0x0A", "-out",
                       "Certs/Copied.crt"});

    CertParameters parameters = P256TestParameters();
    parameters.UserName = "Next";
    TextLog log;
    ScriptedDialogs dialogs;
    // Issuing "Next" is the signing operation that has to notice Copied.crt and User.crt and add
    // them before it records its own certificate.
    ASSERT_TRUE(GenerateUserCert(parameters, log, dialogs, nullptr).succeeded) << log.Text();

    // All three serials, the two taken in and the newly issued one, must now be Valid in the sub
    // CA's record.
    for (const char* certificate : {"Certs/Copied.crt", "Certs/User.crt", "Certs/Next.crt"}) {
        EXPECT_NE(
            StatusInRecord("sub_CA", ReadCertificate(certificate).serialHex).find("=Valid (V)"),
            std::string::npos)
            << certificate;
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("Certs/Copied.crt taken into the record of Certs/sub_CA.crt\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Certs/User.crt taken into the record of Certs/sub_CA.crt\n"),
              std::string::npos);
    // The bookkeeping's own words stay out of the log.
    EXPECT_EQ(text.find("Database updated"), std::string::npos);
}

// A short label for the case, used as its test name through CaseName().
struct FailureCase {
    std::string name;
    // This runs after the hierarchy is built and before the files are snapshotted, so whatever it
    // changes belongs to the state that must survive.
    std::function<void()> arrange;
    // The scripted answers for the fake OpenSSL, keyed here by the command name "ca".
    FakeAnswers answers;
    // The case passes when this text appears anywhere in the log. A prefix is enough where a
    // serial would follow.
    std::string expected; // a line of the log
};

class FailedRecord : public testing::TestWithParam<FailureCase> {};

// When the record cannot take the new certificate, nothing is put in place: neither the
// certificate nor a changed record.
TEST_P(FailedRecord, LeavesEveryFileAsItWas) {
    const FailureCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    c.arrange();
    // The record can stop being a regular file. In the FIFO case, is_regular_file is false, so the
    // record is never opened, because reading a FIFO with no writer would block. `record` then
    // stays empty, and the comparison below is skipped.
    const std::string record = std::filesystem::is_regular_file("Certs/sub_CA.index.txt")
                                   ? ReadFile("Certs/sub_CA.index.txt")
                                   : std::string();
    // The test parameters issue "User" again, so the existing User.crt is the certificate that
    // must not be replaced.
    const std::string user = ReadFile("Certs/User.crt");
    const std::vector<std::string> entries = CertificateFolderEntries();

    // The fake serves the commands run from here on with the scripted answers.
    FakeOpenSSL fake(c.answers);
    TextLog log;
    ScriptedDialogs dialogs;
    // The operation must report failure rather than throw. A throw here would end the test before
    // the files are compared.
    EXPECT_FALSE(GenerateUserCert(P256TestParameters(), log, dialogs, nullptr).succeeded);

    EXPECT_NE(log.Text().find(c.expected), std::string::npos) << log.Text();
    // Comparing the folder's entry list catches a new certificate, a kept copy or a leftover
    // temporary file.
    EXPECT_EQ(CertificateFolderEntries(), entries);
    EXPECT_EQ(ReadFile("Certs/User.crt"), user);
    if (!record.empty()) {
        EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
    }
}

// CaCommandFails makes "ca" exit with status 1. CaCommandWritesNothing makes it exit 0 while the
// record still lacks the serial, and the expected text stops at "serial " so that any serial
// matches. RecordIsAFifo needs no scripted answers, because the copy of the record fails first.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRecord,
    testing::Values(
        FailureCase{"CaCommandFails",
                    [] {},
                    {{"ca", FakeAnswer("ca: lookup failed\n", 1, false)}},
                    "Failed to record Certs/User.crt in Certs/sub_CA.index.txt: exit status 1"},
        FailureCase{"CaCommandWritesNothing",
                    [] {},
                    {{"ca", FakeAnswer("", 0, false)}},
                    "Failed to record Certs/User.crt in Certs/sub_CA.index.txt: the record has "
                    "no entry for the serial "},
        FailureCase{"RecordIsAFifo",
                    [] {
                        std::filesystem::remove("Certs/sub_CA.index.txt");
                        // A FIFO with mode 0600 takes the record's name, so the path exists but is
                        // no regular file.
                        ASSERT_EQ(::mkfifo("Certs/sub_CA.index.txt", 0600), 0);
                    },
                    {},
                    "Failed to copy the record Certs/sub_CA.index.txt: Certs/sub_CA.index.txt is "
                    "not a regular file"}),
    CaseName());

// A damaged line of a record is refused before anything runs, naming the record and the line,
// and not the copy that OpenSSL's commands would have been given.
struct DamagedLineCase {
    // A short label for the case, used as its test name through CaseName().
    std::string name;
    // One record line in OpenSSL's tab-separated index format. It is appended after the valid
    // content.
    std::string line;
};

class DamagedRecordLine : public testing::TestWithParam<DamagedLineCase> {};

TEST_P(DamagedRecordLine, IsRefusedBeforeAnythingRuns) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    WriteFile("Certs/sub_CA.index.txt",
              ReadFile("Certs/sub_CA.index.txt") + GetParam().line + "\n");
    const std::vector<std::string> entries = CertificateFolderEntries();
    const std::string record = ReadFile("Certs/sub_CA.index.txt");
    // These are the three operations that read the sub CA's record: issuing a new user "www2",
    // revoking "User" and publishing the sub CA's CRL. Each must refuse the damaged line on its
    // own.
    const std::function<OperationOutcome(OperationLog&, UserDialogs&)> operations[] = {
        [](OperationLog& log, UserDialogs& dialogs) {
            CertParameters parameters = P256TestParameters();
            parameters.UserName = "www2";
            return GenerateUserCert(parameters, log, dialogs, nullptr);
        },
        [](OperationLog& log, UserDialogs& dialogs) {
            return RevokeCertificate(P256TestParameters(), "User", "keyCompromise", log, dialogs,
                                     nullptr);
        },
        [](OperationLog& log, UserDialogs& dialogs) {
            return PublishCrl(P256TestParameters(), "sub_CA", "30", log, dialogs, nullptr);
        },
    };
    for (const auto& run : operations) {
        // A fresh fake for each operation, so Calls() shows only what this run started.
        FakeOpenSSL fake;
        TextLog log;
        ScriptedDialogs dialogs;
        std::string said;
        // A refusal may come back as a thrown InputError or as dialog messages. Both are gathered
        // into `said`, so the checks below hold whichever route the operation takes.
        try {
            EXPECT_FALSE(run(log, dialogs).succeeded);
        } catch (const InputError& error) {
            said = error.what();
        }
        for (const std::string& message : dialogs.messages) {
            said += message;
        }
        // The message must name the record by its path in the folder, together with the line
        // number.
        EXPECT_NE(said.find("Certs/sub_CA.index.txt, line 2, "), std::string::npos) << said;
        // The message must not contain ".sealbright-", which is checked as the mark of the copy
        // that would have been handed to OpenSSL's commands.
        EXPECT_EQ(said.find(".sealbright-"), std::string::npos) << said;
        // An empty call list shows the line was refused before any OpenSSL command ran.
        EXPECT_TRUE(fake.Calls().empty());
        EXPECT_EQ(CertificateFolderEntries(), entries);
        EXPECT_EQ(ReadFile("Certs/sub_CA.index.txt"), record);
    }
}

// The cases are: an unknown state letter "X"; five fields instead of six; a "G" in the serial; an
// expiry that is no time; and a revoked state "R" whose revocation-time field is empty.
INSTANTIATE_TEST_SUITE_P(
    Lines, DamagedRecordLine,
    testing::Values(DamagedLineCase{"UnknownState", "X\t300101000000Z\t\t0B\tunknown\t/CN=x"},
                    DamagedLineCase{"FieldMissing", "V\t300101000000Z\t0B\tunknown\t/CN=x"},
                    DamagedLineCase{"SerialNotHex", "V\t300101000000Z\t\t0G\tunknown\t/CN=x"},
                    DamagedLineCase{"ExpiryNotATime", "V\tsoon\t\t0B\tunknown\t/CN=x"},
                    DamagedLineCase{"RevokedWithoutTime",
                                    "R\t300101000000Z\t\t0B\tunknown\t/CN=x"}),
    CaseName());

// A record edited by hand may write a serial in lower case: it is the same number, and `list`
// shows the certificate as the record holds it.
TEST(Record, ReadsASerialInLowerCase) {
    ScopedWorkingFolder folder;
    MakeHierarchy(P256TestParameters());
    TextLog log;
    ScriptedDialogs dialogs;
    // Revoking User first gives its record line a revocation time and a reason, so the later
    // lookup has more than a Valid entry to match.
    ASSERT_TRUE(
        RevokeCertificate(P256TestParameters(), "User", "keyCompromise", log, dialogs, nullptr)
            .succeeded)
        << log.Text();
    // Only the serial's hex digits are lowercased. The rest of the line keeps the bytes that the
    // revocation wrote.
    std::string record = ReadFile("Certs/sub_CA.index.txt");
    const std::string serial = ReadCertificate("Certs/User.crt").serialHex;
    const std::size_t at = record.find(serial);
    // The serial is searched in the case that ReadCertificate gives. If it is missing, nothing is
    // lowercased and the test would prove nothing, so it stops here.
    ASSERT_NE(at, std::string::npos) << record;
    for (std::size_t i = at; i < at + serial.size(); ++i) {
        record[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(record[i])));
    }
    WriteFile("Certs/sub_CA.index.txt", record);

    // The inventory is read at the current time, and the entry named "User" is matched to its
    // record line through the lowercased serial.
    const Inventory inventory = ReadInventory(std::time(nullptr));
    const auto user =
        std::find_if(inventory.entries.begin(), inventory.entries.end(),
                     [](const InventoryEntry& entry) { return entry.name == "User"; });
    ASSERT_NE(user, inventory.entries.end());
    // Revoked with reason keyCompromise can only come from the edited line, so the serial matched
    // despite the case change.
    EXPECT_EQ(user->status, Status::Revoked);
    EXPECT_EQ(user->revocationReason, "keyCompromise");
}

} // namespace
} // namespace sealbright::test
