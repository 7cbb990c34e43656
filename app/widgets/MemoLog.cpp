#include "widgets/MemoLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

namespace sealbright {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FromFrame(std::string_view part) {
    return QString::fromLatin1(part.data(), static_cast<qsizetype>(part.size()));
}

// Keeps the operations' own edits off the undo stack, so that the user's Undo cannot take
// part of a command's output away. Turning undo off clears the stack, as replacing a memo's
// text does anyway.
class UndoPause {
public:
    explicit UndoPause(QTextDocument& document)
        : document_(document), enabled_(document.isUndoRedoEnabled()) {
        document_.setUndoRedoEnabled(false);
    }
    ~UndoPause() { document_.setUndoRedoEnabled(enabled_); }
    UndoPause(const UndoPause&) = delete;
    UndoPause& operator=(const UndoPause&) = delete;

private:
    QTextDocument& document_;
    bool enabled_;
};

} // namespace

MemoLog::MemoLog(QPlainTextEdit& memo) : memo_(memo) {}

void MemoLog::SetHeading(std::string_view heading) {
    provisional_.reset();
    memo_.setPlainText(FromUtf8(heading));
}

void MemoLog::Repaint() {
    memo_.viewport()->repaint();
}

void MemoLog::Append(std::string_view text) {
    const QString added = FromUtf8(text);
    UndoPause pause(*memo_.document());
    if (provisional_) {
        if (ProvisionalText() == added) {
            InsertAtEnd(FromFrame(provisional_->frame.after));
            provisional_.reset();
            ShowEnd();
            return;
        }
        RemoveProvisional();
    }
    const AppendFrame frame = FrameForAppend(IsEmpty(), EndsWithLineFeed(), text.empty());
    InsertAtEnd(FromFrame(frame.before) + added + FromFrame(frame.after));
    ShowEnd();
}

void MemoLog::Progress(std::string_view piece) {
    if (piece.empty()) {
        return;
    }
    UndoPause pause(*memo_.document());
    if (!provisional_) {
        QTextCursor start(memo_.document());
        start.movePosition(QTextCursor::End);
        start.setKeepPositionOnInsert(true); // stays before what is inserted behind it
        provisional_ = Provisional{start, FrameForAppend(IsEmpty(), EndsWithLineFeed(), false)};
        InsertAtEnd(FromFrame(provisional_->frame.before));
    }
    InsertAtEnd(FromUtf8(piece));
    ShowEnd();
}

bool MemoLog::IsEmpty() const {
    return memo_.document()->isEmpty();
}

bool MemoLog::EndsWithLineFeed() const {
    // A text that ends with a line feed leaves an empty last block behind it; the length of a
    // block counts its separator.
    const QTextDocument& document = *memo_.document();
    return document.blockCount() > 1 && document.lastBlock().length() == 1;
}

void MemoLog::InsertAtEnd(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    QTextCursor end(memo_.document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

QString MemoLog::ProvisionalText() const {
    // Only the start cursor's position stays put on insertion, not its anchor: select anew.
    QTextCursor selection(memo_.document());
    selection.setPosition(provisional_->frameStart.position() +
                          static_cast<int>(provisional_->frame.before.size()));
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The document keeps each line feed as a block separator.
    return selection.selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void MemoLog::RemoveProvisional() {
    QTextCursor selection(memo_.document());
    selection.setPosition(provisional_->frameStart.position());
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    selection.removeSelectedText();
    provisional_.reset();
}

void MemoLog::ShowEnd() {
    memo_.moveCursor(QTextCursor::End);
    QScrollBar* bar = memo_.verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace sealbright
