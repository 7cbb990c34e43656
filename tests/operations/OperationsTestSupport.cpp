/*
 * Helpers for the operation tests. One rewrites Sealbright's temporary file names so that expected
 * command arguments stay stable. The other is a log that keeps its text through TextLog and also
 * records each call as an event string.
 */
#include "OperationsTestSupport.h"

#include <regex>

namespace sealbright::test {

std::string WithTemporaryNamesShown(const std::string& argument) {
    // The pattern needs exactly 16 lower-case hex digits and takes the dash after them too, so
    // "new:" is followed directly by the file's own name.
    static const std::regex temporary("\\.sealbright-[0-9a-f]{16}-");
    return std::regex_replace(argument, temporary, "new:");
}

std::vector<std::string> WithTemporaryNamesShown(std::vector<std::string> arguments) {
    for (std::string& argument : arguments) {
        argument = WithTemporaryNamesShown(argument);
    }
    return arguments;
}

void RecordingLog::SetHeading(std::string_view heading) {
    events.push_back("SetHeading:" + std::string(heading));
    TextLog::SetHeading(heading);
}

void RecordingLog::Repaint() {
    events.emplace_back("Repaint");
}

void RecordingLog::Append(std::string_view text) {
    // Progress pieces gathered since the last Append become one event. If none came, no Progress
    // event is recorded at all.
    if (!progress_.empty()) {
        events.push_back("Progress:" + progress_);
        progress_.clear();
    }
    events.push_back("Append:" + std::string(text));
    TextLog::Append(text);
}

} // namespace sealbright::test
