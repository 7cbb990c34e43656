#include "widgets/StatusBarFit.h"

#include "widgets/StatusLabel.h"

#include <QEvent>

#include <QLayout>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>

namespace sealbright {
namespace {

// What QStatusBar puts around each of its widgets besides the widget itself: the layout's
// spacing and the frame it draws round each item, with a few pixels to spare.
constexpr int kRoundEachPart = 12;

} // namespace

StatusBarFit::StatusBarFit(QStatusBar* bar, std::vector<StatusLabel*> givingWayFirst)
    : QObject(bar), bar_(bar), labels_(std::move(givingWayFirst)) {
    bar_->installEventFilter(this);
    for (StatusLabel* label : labels_) {
        connect(label, &StatusLabel::TextsChanged, this, &StatusBarFit::Fit);
    }
}

bool StatusBarFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bar_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        Fit();
    }
    return QObject::eventFilter(watched, event);
}

void StatusBarFit::Fit() {
    if (fitting_) {
        return;
    }
    fitting_ = true;
    const QMargins margins = bar_->contentsMargins();
    int room = bar_->width() - margins.left() - margins.right() -
               bar_->style()->pixelMetric(QStyle::PM_SizeGripSize, nullptr, bar_) - kRoundEachPart;
    // Other widgets of the bar (a Cancel button while an operation runs) keep their room.
    for (QWidget* child : bar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() &&
            std::find(labels_.begin(), labels_.end(), child) == labels_.end() &&
            child->inherits("QPushButton")) {
            room -= child->sizeHint().width() + kRoundEachPart;
        }
    }
    enum class Form { Whole, Short, Gone };
    std::vector<Form> forms(labels_.size(), Form::Whole);
    const auto needed = [&] {
        int width = 0;
        for (std::size_t i = 0; i < labels_.size(); ++i) {
            const StatusLabel* label = labels_[i];
            if (forms[i] == Form::Gone || label->FullText().isEmpty()) {
                continue;
            }
            // A label with a least width of its own (the folder's) takes that much at least.
            width += std::max(label->minimumWidth(),
                              label->WidthFor(forms[i] == Form::Short ? label->ShortText()
                                                                      : label->FullText())) +
                     kRoundEachPart;
        }
        return width;
    };
    for (std::size_t i = 0; i < labels_.size() && needed() > room; ++i) {
        if (!labels_[i]->KeptWhole() && labels_[i]->HasShortForm()) {
            forms[i] = Form::Short;
        }
    }
    for (std::size_t i = 0; i < labels_.size() && needed() > room; ++i) {
        if (!labels_[i]->KeptWhole()) {
            forms[i] = Form::Gone;
        }
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        labels_[i]->PreferShort(forms[i] == Form::Short);
        labels_[i]->setVisible(forms[i] != Form::Gone);
    }
    fitting_ = false;
}

} // namespace sealbright
