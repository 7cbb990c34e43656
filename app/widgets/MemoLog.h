#pragma once

#include "report/OperationLog.h"

#include <QTextCursor>

#include <optional>

class QPlainTextEdit;

namespace sealbright {

// The log pane as the operations' OperationLog, used on the user-interface thread.
//
// Append follows the Append rule at a cost that grows with the appended text only: it inserts
// at the end of the document and reads the log's state from its last block, never its whole
// text. Progress pieces are shown as they arrive; the Append of the whole output that follows
// them keeps them when they are that output and replaces them otherwise, so that the text ends
// up exactly as the Append rule gives. Text the operations write is not kept for undo.
class MemoLog : public OperationLog {
public:
    explicit MemoLog(QPlainTextEdit& memo);

    void SetHeading(std::string_view heading) override;
    void Repaint() override;
    void Append(std::string_view text) override;
    void Progress(std::string_view piece) override;

private:
    // Output shown ahead of its Append: where it starts and how the Append rule framed it.
    struct Provisional {
        QTextCursor frameStart; // before the frame's leading line feed, if it has one
        AppendFrame frame;
    };

    bool IsEmpty() const;
    bool EndsWithLineFeed() const;
    void InsertAtEnd(const QString& text);
    QString ProvisionalText() const;
    void RemoveProvisional();
    void ShowEnd();

    QPlainTextEdit& memo_;
    std::optional<Provisional> provisional_;
};

} // namespace sealbright
