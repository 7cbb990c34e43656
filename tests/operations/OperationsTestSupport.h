#pragma once

#include "report/OperationLog.h"

#include <string>
#include <string_view>
#include <vector>

namespace sealbright::test {

// An argument with Sealbright's temporary file names made readable: "./Certs/.sealbright-<16 hex
// digits>-CA.key" reads "./Certs/new:CA.key".
std::string WithTemporaryNamesShown(const std::string& argument);
std::vector<std::string> WithTemporaryNamesShown(std::vector<std::string> arguments);

// An OperationLog that records every call made to it, besides keeping the text. The progress
// pieces that arrive before an Append are recorded joined, as one "Progress:..." event.
class RecordingLog : public TextLog {
public:
    void SetHeading(std::string_view heading) override;
    void Repaint() override;
    void Append(std::string_view text) override;
    void Progress(std::string_view piece) override { progress_.append(piece); }

    std::vector<std::string> events; // "SetHeading:...", "Repaint", "Progress:...", "Append:..."

private:
    std::string progress_;
};

} // namespace sealbright::test
