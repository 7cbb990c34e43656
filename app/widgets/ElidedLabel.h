#pragma once

#include <QLabel>

namespace sealbright {

// A one-line label of the status bar that asks for the room of its whole text, takes what the
// bar gives it and shows its text shortened in the middle ("/home/…/Sealbright") when it does
// not fit; or, kept whole, never takes less than its whole text. The tool tip and the accessible
// description are always the whole text; the accessible name says what the label is.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    QString FullText() const { return fullText_; }
    // Never shortened: the bar gives it the room of its whole text before the others.
    void KeepWhole() { keptWhole_ = true; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString fullText_;
    bool keptWhole_ = false;
};

} // namespace sealbright
