#pragma once

#include <algorithm>

namespace sealbright {

// Whether the programs' verdicts prove something: at least one program was found, and every one
// found accepted. A verdict has `found` and `accepted`.
template <typename Verdicts> bool EveryFoundAccepted(const Verdicts& verdicts) {
    return std::any_of(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.found; }) &&
           std::all_of(verdicts.begin(), verdicts.end(),
                       [](const auto& v) { return !v.found || v.accepted; });
}

} // namespace sealbright
