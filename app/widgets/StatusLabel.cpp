/*
 * Keeps a plain-text status label's shown text, size hints, tool tip and accessible description in
 * step with a whole form and an optional short form. SetFullText and SetShortText store the forms,
 * then emit TextsChanged so the bar can fit its labels again. PreferShort changes only the width
 * that sizeHint asks for. Fit, run on each text change and each resize, picks what is actually
 * shown from the width the layout granted.
 */
#include "widgets/StatusLabel.h"

#include <QFontMetrics>

namespace sealbright {

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void StatusLabel::SetFullText(const QString& text) {
    if (text == fullText_) {
        return;
    }
    fullText_ = text;
    // A short form belongs to one whole text, so a new whole text drops the old short one rather
    // than pairing them.
    shortText_.clear();
    setToolTip(text);
    setAccessibleDescription(text);
    Fit();
    updateGeometry();
    emit TextsChanged();
}

void StatusLabel::SetShortText(const QString& text) {
    if (text == shortText_) {
        return;
    }
    shortText_ = text;
    Fit();
    updateGeometry();
    emit TextsChanged();
}

void StatusLabel::PreferShort(bool preferShort) {
    if (preferShort != preferShort_) {
        preferShort_ = preferShort;
        updateGeometry();
    }
}

int StatusLabel::WidthFor(const QString& text) const {
    const QMargins margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() + 2 * margin();
}

QSize StatusLabel::sizeHint() const {
    const bool shortForm = preferShort_ && !keptWhole_ && HasShortForm();
    return {WidthFor(shortForm ? shortText_ : fullText_), QLabel::sizeHint().height()};
}

QSize StatusLabel::minimumSizeHint() const {
    // A least width of zero lets the layout squeeze the label; Fit then shows the short text or
    // nothing instead of a cut text.
    return keptWhole_ ? sizeHint() : QSize(0, QLabel::minimumSizeHint().height());
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

void StatusLabel::Fit() {
    const int room = contentsRect().width() - 2 * margin();
    const auto fits = [&](const QString& text) {
        return fontMetrics().horizontalAdvance(text) <= room;
    };
    if (keptWhole_ || fits(fullText_)) {
        setText(fullText_);
    } else if (!shortText_.isEmpty() && fits(shortText_)) {
        setText(shortText_);
    } else {
        setText({});
    }
}

} // namespace sealbright
