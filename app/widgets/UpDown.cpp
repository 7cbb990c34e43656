/*
 * Builds two auto-repeating arrow buttons, stacked to fill the widget, and sends every click
 * through Press. Press keeps the position within minimum_ and maximum_ and emits Click only when
 * the position moved.
 */
#include "widgets/UpDown.h"

#include <QToolButton>

namespace sealbright {

UpDown::UpDown(int minimum, int maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), up_(createArrow("up", Qt::UpArrow)),
      down_(createArrow("down", Qt::DownArrow)) {
    setFocusPolicy(Qt::NoFocus);
    connect(up_, &QToolButton::clicked, this, [this] { Press(Button::Up); });
    connect(down_, &QToolButton::clicked, this, [this] { Press(Button::Down); });
}

QToolButton* UpDown::createArrow(const char* name, Qt::ArrowType arrow) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void UpDown::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The upper arrow takes the rounded-down half: at a height of 21 it gets 10 pixels and the
    // lower arrow 11.
    const int upper = height() / 2;
    up_->setGeometry(0, 0, width(), upper);
    down_->setGeometry(0, upper, width(), height() - upper);
}

void UpDown::SetAccessibleTexts(const QString& name, const QString& upArrow,
                                const QString& downArrow) {
    setAccessibleName(name);
    up_->setAccessibleName(upArrow);
    down_->setAccessibleName(downArrow);
}

void UpDown::Press(Button button) {
    // From position 0 with a maximum of 0, Up computes 1, which is out of range, so nothing
    // changes and no Click is emitted.
    const int position = button == Button::Up ? position_ + 1 : position_ - 1;
    if (position < minimum_ || position > maximum_) {
        return;
    }
    position_ = position;
    emit Click(button);
}

} // namespace sealbright
