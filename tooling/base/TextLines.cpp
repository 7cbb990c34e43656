/*
 * Trims and splits text into views into the caller's text, so the results are valid only while
 * that text lives.
 */
#include "base/TextLines.h"

namespace sealbright {

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    // The last non-blank cannot be missing here, since a first one was found.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // An empty text gives no lines; "a\n\nb\n" gives "a", "" and "b", because the loop stops once
    // nothing is left after the final line feed.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> NonBlankLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (const std::string_view line : SplitLines(text)) {
        if (const std::string_view trimmed = Trimmed(line); !trimmed.empty()) {
            lines.push_back(trimmed);
        }
    }
    return lines;
}

} // namespace sealbright
