// The console log writes exactly the text that the log pane holds after the same calls.

#include "cli/ConsoleLog.h"

#include "CaseName.h"
#include "TestSupport.h"
#include "base/UniqueFd.h"
#include "report/OperationLog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace sealbright::test {
namespace {

// One call to the log: 'H' SetHeading, 'A' Append, 'P' Progress.
struct Call {
    char kind;
    std::string text;
};

struct LogCase {
    const char* name;
    std::vector<Call> calls;
};

// Replays the calls on any OperationLog, so the console and the pane receive exactly the same
// sequence. Each heading is followed by Repaint on both, and a call of any other kind is skipped
// by the switch.
void Apply(OperationLog& log, const std::vector<Call>& calls) {
    for (const Call& call : calls) {
        switch (call.kind) {
        case 'H':
            log.SetHeading(call.text);
            log.Repaint();
            break;
        case 'A':
            log.Append(call.text);
            break;
        case 'P':
            log.Progress(call.text);
            break;
        }
    }
}

// What the pane holds after each operation, one after another: each heading starts the pane
// anew, and the console puts each operation's text on lines of its own.
std::string PaneTexts(const std::vector<Call>& calls) {
    // Splits the calls into operations, one per heading, and renders each operation in a pane of
    // its own.
    std::string all;
    std::vector<Call> operation;
    // Renders the calls gathered since the last heading in a fresh TextLog and appends that text.
    // If the text so far ends mid-line, for example after an Append of "a", a line feed goes in
    // first so the next operation starts on its own line.
    const auto flush = [&] {
        TextLog pane;
        Apply(pane, operation);
        if (!all.empty() && !all.ends_with('\n')) {
            all += '\n';
        }
        all += pane.Text();
        operation.clear();
    };
    for (const Call& call : calls) {
        // A heading closes the calls gathered before it. When the heading is the very first call,
        // that list is empty and adds nothing.
        if (call.kind == 'H') {
            flush();
        }
        operation.push_back(call);
    }
    // The calls after the last heading are flushed here.
    flush();
    return all;
}

// Reads the whole file back from offset 0, because the console's writes leave the offset at the
// end. The loop stops at end of file or on a read error.
std::string Written(int descriptor) {
    std::string text;
    char buffer[4096];
    ::lseek(descriptor, 0, SEEK_SET);
    ssize_t count;
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

class ConsoleLogTest : public testing::TestWithParam<LogCase> {};

TEST_P(ConsoleLogTest, WritesWhatThePaneShows) {
    // The memfd is an in-memory file that the test can rewind and read back after the console has
    // written to it.
    const UniqueFd file(::memfd_create("console-log", MFD_CLOEXEC));
    ASSERT_TRUE(file.IsOpen());
    cli::ConsoleLog console(file.Get());
    Apply(console, GetParam().calls);
    EXPECT_EQ(Written(file.Get()), PaneTexts(GetParam().calls));
    // Zero means none of the console's writes failed.
    EXPECT_EQ(console.WriteError(), 0);
}

using sealbright::test::PrintTo;
INSTANTIATE_TEST_SUITE_P(
    Calls, ConsoleLogTest,
    testing::Values(
        LogCase{"AppendToAnEmptyLog", {{'A', "Certificate:\n  Data\n"}, {'A', "more"}}},
        LogCase{"EmptyOutputsAfterAHeading", {{'H', "Generate ..."}, {'A', ""}, {'A', ""}}},
        LogCase{"OutputWithoutLineFeed", {{'H', "Head"}, {'A', "abc"}, {'A', "next"}, {'A', ""}}},
        LogCase{"ProgressThenItsAppend",
                {{'H', "Head"}, {'P', "ab"}, {'P', "c\n"}, {'A', "abc\n"}, {'A', "done"}}},
        LogCase{"ProgressAfterALineFeed", {{'H', "Head\n"}, {'P', "x"}, {'A', "x"}}},
        LogCase{"ProgressWithoutLineFeedThenAFailureLine",
                {{'H', "Head"}, {'P', "..+"}, {'A', "..+"}, {'A', "Failed to go on"}}},
        LogCase{"ProgressThatTheAppendCompletes", {{'H', "Head"}, {'P', "ab"}, {'A', "abcd"}}},
        LogCase{"EmptyPiecesAreNothing", {{'H', "Head"}, {'P', ""}, {'A', ""}}},
        LogCase{"OperationsOneAfterAnother",
                {{'H', "One ..."}, {'A', "a\n"}, {'A', "One done"}, {'H', "Two ..."}, {'A', "b"}}},
        LogCase{"AnOperationEndingMidLine",
                {{'H', "One ..."}, {'A', "a"}, {'H', "Two ..."}, {'P', "b"}, {'A', "b"}}}),
    CaseName());

TEST(ConsoleLogWriteTest, AReaderThatWentAwayIsReported) {
    // Without this, a write to a pipe with no reader would kill the test process with SIGPIPE.
    // Ignored, the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    const UniqueFd writeEnd(fds[1]);
    // Closes the only read end before the console writes anything.
    readEnd.Reset();
    cli::ConsoleLog console(writeEnd.Get());
    console.SetHeading("Generate key ...");
    console.Append("");
    EXPECT_EQ(console.WriteError(), EPIPE);
}

} // namespace
} // namespace sealbright::test
