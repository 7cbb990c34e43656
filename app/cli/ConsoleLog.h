#pragma once

#include "report/OperationLog.h"

#include <string>

namespace sealbright::cli {

// The log pane on a descriptor (standard output): what is written is exactly the text the pane
// would show. Progress pieces are written as they arrive, framed as the Append rule frames the
// output they add up to; the Append of that output then only closes the frame. A heading
// starts the log anew; what an earlier operation wrote stays above it, on lines of its own.
// Writes go straight to the descriptor, unbuffered, so that a reader sees each piece at once.
class ConsoleLog : public OperationLog {
public:
    explicit ConsoleLog(int descriptor) : descriptor_(descriptor) {}

    void SetHeading(std::string_view heading) override;
    void Repaint() override {}
    void Append(std::string_view text) override;
    void Progress(std::string_view piece) override;

    // Ends the last line with a line feed when it has none, as a terminal's output ends: the
    // log's own text stops after its last line's text.
    void EndLine();

    // The errno value of the first write that failed (the reader went away, the disk is full),
    // or 0. Later text is dropped.
    int WriteError() const { return writeError_; }

private:
    void Write(std::string_view text);

    int descriptor_;
    int writeError_ = 0;
    bool written_ = false; // anything at all, by any operation
    bool empty_ = true;    // the log since its heading
    bool endsWithLineFeed_ = false;
    // Progress written ahead of its Append: how the Append rule framed it, and the pieces.
    bool provisional_ = false;
    AppendFrame provisionalFrame_;
    std::string provisionalText_;
};

} // namespace sealbright::cli
