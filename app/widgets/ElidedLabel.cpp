#include "widgets/ElidedLabel.h"

#include <QFontMetrics>

namespace sealbright {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetFullText(const QString& text) {
    fullText_ = text;
    setToolTip(text);
    setAccessibleDescription(text);
    Elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right() +
                2 * margin(),
            QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return keptWhole_ ? sizeHint() : QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    const QString shown =
        fontMetrics().elidedText(fullText_, Qt::ElideMiddle, contentsRect().width());
    setText(keptWhole_ ? fullText_ : shown);
}

} // namespace sealbright
