#pragma once

#include <QObject>

#include <vector>

class QStatusBar;

namespace sealbright {

class StatusLabel;

// Keeps every label that the status bar shows whole, at whatever width the window has: when the
// whole texts do not fit side by side, the labels take their short forms, then go from the bar,
// in the order given (the first gives way first); a label kept whole (the chain's verdict) never
// gives way. A label that has gone keeps its text as its tool tip and accessible description,
// and comes back when there is room again. Fitted again when the bar is resized and when a
// label's text changes.
class StatusBarFit : public QObject {
    Q_OBJECT

public:
    StatusBarFit(QStatusBar* bar, std::vector<StatusLabel*> givingWayFirst);

    void Fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStatusBar* bar_;
    std::vector<StatusLabel*> labels_;
    bool fitting_ = false;
};

} // namespace sealbright
