#pragma once

#include <QLabel>

namespace sealbright {

// A one-line label of the status bar that asks for the room of its whole text, takes what the
// bar gives it and shows its text shortened in the middle ("/home/…/Sealbright") when it does
// not fit. A screen reader and the tool tip get the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    QString FullText() const { return fullText_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString fullText_;
};

} // namespace sealbright
