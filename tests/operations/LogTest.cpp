// What the operations write to the log on success: headings, the commands' output by the Append
// rule and the closing lines, with a fake OpenSSL program printing known text.

#include "CaseName.h"
#include "FakeOpenSSL.h"
#include "OperationsTestSupport.h"
#include "TestHierarchy.h"
#include "TestSupport.h"
#include "operations/ChainOperations.h"
#include "operations/KeyOperations.h"

#include <gtest/gtest.h>

namespace sealbright::test {
namespace {

using test::PrintTo;

using Operation = void (*)(const CertParameters&, OperationLog&, UserDialogs&);

// One operation and its expected log. answers gives the fake program's output for each command
// name. expectedEvents lists every RecordingLog call in order.
struct LogCase {
    const char* name;
    Operation run;
    FakeAnswers answers;
    std::string expectedText;
    std::vector<std::string> expectedEvents;
};

class OperationLogText : public testing::TestWithParam<LogCase> {};

TEST_P(OperationLogText, FollowsTheAppendRule) {
    const LogCase& c = GetParam();
    ScopedWorkingFolder folder;
    MakeHierarchy(TestParameters()); // the issuers, real so that they pass their check
    FakeOpenSSL fake(c.answers);
    RecordingLog log;
    // Calling TextLog's SetHeading directly sets the starting text without recording an event, so
    // events begin with the operation's own calls.
    log.TextLog::SetHeading("what an earlier operation left");
    ScriptedDialogs dialogs;

    c.run(TestParameters(), log, dialogs);

    // expectedText and expectedEvents are checked separately, so a case catches both wrong text
    // and a wrong order or kind of call.
    EXPECT_EQ(log.Text(), c.expectedText);
    EXPECT_EQ(log.events, c.expectedEvents);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OperationLogText,
    testing::Values(
        LogCase{"KeyCommandPrintingNothing",
                [](const CertParameters& p, OperationLog& log, UserDialogs& d) {
                    // With no answer, genrsa prints nothing. The operation still appends empty
                    // text, and that empty Append shows as the second line feed in "Generate key
                    // ...\n\n".
                    GenerateKey(p, log, d);
                },
                {},
                "Generate key ...\n\n",
                {"SetHeading:Generate key ...", "Repaint", "Append:"}},
        LogCase{
            "VersionReplacesTheLogWithoutRepaint",
            [](const CertParameters& p, OperationLog& log, UserDialogs&) { GetVersion(p, log); },
            {{"version", {"OpenSSL 9.9.9 fake\nbuilt on: today\n"}}},
            "Get Version of OpenSSL ...\nOpenSSL 9.9.9 fake\nbuilt on: today\n",
            {"SetHeading:Get Version of OpenSSL ...",
             "Progress:OpenSSL 9.9.9 fake\nbuilt on: today\n",
             "Append:OpenSSL 9.9.9 fake\nbuilt on: today\n"}},
        LogCase{
            "CheckRootCAAddsBelowWithoutHeading",
            [](const CertParameters& p, OperationLog& log, UserDialogs&) { CheckRootCA(p, log); },
            {{"x509", {"Certificate:\n    Data:\n"}}},
            "what an earlier operation left\nCertificate:\n    Data:\n",
            {"Progress:Certificate:\n    Data:\n", "Append:Certificate:\n    Data:\n"}},
        // Each output ending with a line feed: heading, a, b, an empty line, the closing line.
        LogCase{"RootWithOneLineFromEachCommand",
                [](const CertParameters& p, OperationLog& log, UserDialogs& d) {
                    GenerateRootCA(p, log, d);
                },
                {{"genrsa", {"a\n"}}, {"req", {"b\n"}}},
                "Generate Root Certificate (CA) ...\na\nb\n\nRoot Certificate generated\n",
                {"SetHeading:Generate Root Certificate (CA) ...", "Repaint", "Progress:a\n",
                 "Append:a\n", "Progress:b\n", "Append:b\n", "Append:Root Certificate generated"}},
        LogCase{
            "SubCAClosesWithItsLine",
            [](const CertParameters& p, OperationLog& log, UserDialogs& d) {
                GenerateSubCA(p, log, d);
            },
            {{"genrsa", {"k"}}, {"req", {""}}, {"x509", {"Certificate request self-signature ok"}}},
            "Generate Sub CA ...\nk\n\nCertificate request self-signature ok\n"
            "Sub CA Certificate generated\n",
            {"SetHeading:Generate Sub CA ...", "Repaint", "Progress:k", "Append:k",
             "Append:", "Progress:Certificate request self-signature ok",
             "Append:Certificate request self-signature ok",
             "Append:Sub CA Certificate generated"}},
        LogCase{"UserCertEndsWithTheSigningOutput",
                [](const CertParameters& p, OperationLog& log, UserDialogs& d) {
                    GenerateUserCert(p, log, d);
                },
                {{"genrsa", {""}}, {"req", {""}}, {"x509", {"signed\n"}}},
                "Generate User Certificate ...\n\n\nsigned\n\n",
                {"SetHeading:Generate User Certificate ...", "Repaint",
                 "Append:", "Append:", "Progress:signed\n", "Append:signed\n"}}),
    CaseName());

// Two checks in a row each add their text below the previous content; neither replaces the log.
TEST(CheckRootCA, TwiceAppendsTheTextTwiceUnderThePreviousContent) {
    ScopedWorkingFolder folder;
    FakeOpenSSL fake(FakeAnswers{{"x509", {"Certificate:\n"}}});
    TextLog log;
    log.SetHeading("Generate Root Certificate (CA) ...");
    log.Append("Root Certificate generated");

    CheckRootCA(TestParameters(), log);
    CheckRootCA(TestParameters(), log);

    EXPECT_EQ(log.Text(), "Generate Root Certificate (CA) ...\nRoot Certificate generated\n"
                          "Certificate:\nCertificate:\n\n");
}

TEST(GetVersion, AfterAnotherOperationReplacesTheWholeLog) {
    ScopedWorkingFolder folder;
    // This fake answers both commands, so one folder serves the key operation and the version
    // report.
    FakeOpenSSL fake({{"version", {"OpenSSL fake"}}, {"genrsa", {"key output\n"}}});
    TextLog log;
    ScriptedDialogs dialogs;
    GenerateKey(TestParameters(), log, dialogs);
    // This assertion confirms the starting text came from the fake genrsa output before GetVersion
    // replaces it.
    ASSERT_EQ(log.Text(), "Generate key ...\nkey output\n");

    GetVersion(TestParameters(), log);

    // The whole earlier log, heading included, is replaced by the version heading and report.
    EXPECT_EQ(log.Text(), "Get Version of OpenSSL ...\nOpenSSL fake");
}

} // namespace
} // namespace sealbright::test
