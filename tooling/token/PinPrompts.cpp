#include "token/PinPrompts.h"

namespace sealbright {

std::string WithoutPinPrompts(std::string_view output) {
    std::string kept;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        const std::string_view withEnd =
            end == std::string_view::npos ? output : output.substr(0, end + 1);
        output.remove_prefix(withEnd.size());
        const bool prompt = line.starts_with("Enter PIN:") ||
                            (line.starts_with("Token '") && line.ends_with("requires user PIN"));
        if (!prompt) {
            kept.append(withEnd);
        }
    }
    return kept;
}

} // namespace sealbright
