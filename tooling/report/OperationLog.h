#pragma once

#include <string>
#include <string_view>

namespace sealbright {

// The log pane as the operations see it.
//
// Append(text) adds at the end: when the log is empty or ends with a line feed, the text and a
// line feed; otherwise a line feed and the text (two line feeds when the text is empty).
class OperationLog {
public:
    virtual ~OperationLog() = default;

    // Makes `heading` the whole log text, with no line break behind it.
    virtual void SetHeading(std::string_view heading) = 0;
    // Shows the log as it is now, before a command starts.
    virtual void Repaint() = 0;
    virtual void Append(std::string_view text) = 0;
    // A piece of a running command's output, as it arrives. The pieces of one command add up to
    // the text that the following Append receives; a log may show them early or ignore them.
    virtual void Progress(std::string_view piece) { (void)piece; }
};

// What Append puts before and after the text, given the log as it stands.
struct AppendFrame {
    std::string_view before;
    std::string_view after;
};
AppendFrame FrameForAppend(bool logEmpty, bool logEndsWithLineFeed, bool textEmpty);

// The Append rule on a plain string.
void AppendToText(std::string& log, std::string_view text);

// An OperationLog kept in memory.
class TextLog : public OperationLog {
public:
    void SetHeading(std::string_view heading) override { text_.assign(heading); }
    void Repaint() override {}
    void Append(std::string_view text) override { AppendToText(text_, text); }

    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

} // namespace sealbright
