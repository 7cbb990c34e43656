#pragma once

#include <QWidget>

class QToolButton;

namespace sealbright {

// A free-standing vertical stepper: an up and a down arrow, held down they repeat one step at a
// time. It keeps a position between a minimum and a maximum and reports a press only when the
// press moved the position; at either end a press does nothing. It never takes the keyboard
// focus: it is worked with the mouse, or through Press by a menu item that stands for an arrow.
class UpDown : public QWidget {
    Q_OBJECT

public:
    // Which arrow moved the position.
    enum class Button { Up, Down };
    Q_ENUM(Button)

    UpDown(int minimum, int maximum, QWidget* parent = nullptr);

    int Position() const { return position_; }

    // Does what a click on the arrow does: moves the position and reports the press, unless the
    // position is at that end of the range.
    void Press(Button button);

    // The names a screen reader gives the stepper and its two arrows.
    void SetAccessibleTexts(const QString& name, const QString& upArrow, const QString& downArrow);

signals:
    void Click(sealbright::UpDown::Button button);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* createArrow(const char* name, Qt::ArrowType arrow);

    int minimum_;
    int maximum_;
    int position_ = 0;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace sealbright
