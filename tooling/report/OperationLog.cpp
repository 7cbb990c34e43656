/*
 * Computes the line feeds that OperationLog's Append rule puts around a text, and applies that
 * rule to a plain string.
 */
#include "report/OperationLog.h"

namespace sealbright {

AppendFrame FrameForAppend(bool logEmpty, bool logEndsWithLineFeed, bool textEmpty) {
    if (logEmpty || logEndsWithLineFeed) {
        return {"", "\n"};
    }
    // A log "a" without its line feed: text "b" makes "a\nb", and empty text makes "a\n\n".
    return {"\n", textEmpty ? "\n" : ""};
}

void AppendToText(std::string& log, std::string_view text) {
    const AppendFrame frame = FrameForAppend(log.empty(), log.ends_with('\n'), text.empty());
    // Reserves the whole length first, so the three appends grow the string at most once.
    log.reserve(log.size() + frame.before.size() + text.size() + frame.after.size());
    log.append(frame.before).append(text).append(frame.after);
}

} // namespace sealbright
