/*
 * Writes the log pane's text to a descriptor and keeps just enough state to place line feeds as
 * the pane would: whether anything was written, whether the log is empty since its heading, and
 * whether the last byte was a line feed. Progress pieces open a provisional frame. The next Append
 * closes that frame when its text starts with the pieces, and otherwise writes itself in full
 * after them.
 */
#include "cli/ConsoleLog.h"

#include "base/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace sealbright::cli {

void ConsoleLog::SetHeading(std::string_view heading) {
    provisional_ = false;
    // A new heading always starts a line of its own.
    if (written_ && !endsWithLineFeed_) {
        Write("\n");
    }
    empty_ = true;
    endsWithLineFeed_ = false;
    Write(heading);
}

void ConsoleLog::Append(std::string_view text) {
    if (provisional_) {
        provisional_ = false;
        if (text.starts_with(provisionalText_)) {
            Write(text.substr(provisionalText_.size()));
            Write(provisionalFrame_.after);
            return;
        }
        // The pieces were not this text after all; what they wrote cannot be taken back, so
        // the text follows them as it would follow any other output.
    }
    const AppendFrame frame = FrameForAppend(empty_, endsWithLineFeed_, text.empty());
    Write(frame.before);
    Write(text);
    Write(frame.after);
}

void ConsoleLog::Progress(std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    if (!provisional_) {
        provisional_ = true;
        // The frame is chosen as if a non-empty Append came now, so the pieces sit where that
        // Append would put its text.
        provisionalFrame_ = FrameForAppend(empty_, endsWithLineFeed_, false);
        provisionalText_.clear();
        Write(provisionalFrame_.before);
    }
    provisionalText_.append(piece);
    Write(piece);
}

void ConsoleLog::EndLine() {
    if (written_ && !endsWithLineFeed_) {
        Write("\n");
    }
}

void ConsoleLog::Write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    written_ = true;
    empty_ = false;
    endsWithLineFeed_ = text.back() == '\n';
    // After the first failure nothing more reaches the descriptor, but the flags above still
    // advance, so later framing stays consistent.
    if (writeError_ == 0 && !WriteAll(descriptor_, text)) {
        writeError_ = errno;
    }
}

} // namespace sealbright::cli
