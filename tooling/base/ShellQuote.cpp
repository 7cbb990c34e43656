/*
 * Wraps text in single quotes; each quote inside becomes close-quote, escaped quote, reopen.
 */
#include "base/ShellQuote.h"

namespace sealbright {

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

} // namespace sealbright
