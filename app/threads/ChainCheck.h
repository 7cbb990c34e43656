#pragma once

#include "threads/BackgroundCheck.h"

#include <string>
#include <vector>

namespace sealbright {

// Verifies a chain in the background, for the status bar, the log untouched: Checked reports
// the summary.
class ChainCheck : public BackgroundCheck {
    Q_OBJECT

public:
    using BackgroundCheck::BackgroundCheck;

    // Starts checking `chain` (from the certificate to the root), in place of a check that runs.
    void Start(std::vector<std::string> chain);
};

} // namespace sealbright
