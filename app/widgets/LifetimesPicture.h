#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <ctime>
#include <vector>

namespace sealbright {

// One certificate's lifetime in the picture.
struct Lifetime {
    enum class State { Valid, Expiring, Expired, Revoked, Superseded };
    QString name;
    std::time_t start = 0;
    std::time_t end = 0;
    State state = State::Valid;
};

// The lifetimes of certificates as bars on one time axis: each bar from its start to its end,
// labelled with its name, the chosen certificate's bar outlined, today a vertical line named
// "today" above the bars, the bars coloured by their state with a legend of the colours below
// the axis. The axis begins a little before the first start, so that today's line never sits on
// its edge. It scales to its width; its accessible description sums it up.
class LifetimesPicture : public QWidget {
    Q_OBJECT

public:
    explicit LifetimesPicture(QWidget* parent = nullptr);

    void SetLifetimes(std::vector<Lifetime> lifetimes, std::time_t today);
    // The certificate whose bar is marked; none for an empty name.
    void SetChosen(const QString& name);

    // A bar as the picture paints it at its present size.
    struct Bar {
        QString name;
        QRectF rect;
        QColor colour;
        bool chosen = false;
    };
    std::vector<Bar> Bars() const;
    // Where today's line stands, in the picture's coordinates.
    qreal TodayX() const;
    // Where the axis begins: a little before the first start.
    qreal AxisLeft() const;
    // Where its name "today" is written.
    QRectF TodayLabel() const;
    // An entry of the legend as the picture paints it at its present size: a swatch of the
    // colour and its word.
    struct LegendEntry {
        QString text; // "valid", "ending soon", "expired", "revoked", "superseded"
        QColor colour;
        QRectF swatch;
        QRectF label;
    };
    std::vector<LegendEntry> Legend() const;

    // "3 certificates from 2026-12-17 to 2036-12-14; today marked"
    static QString Summary(const std::vector<Lifetime>& lifetimes, std::time_t today);
    static QColor Colour(Lifetime::State state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal LabelWidth() const;
    qreal RowHeight() const;
    qreal XOf(std::time_t time) const;
    qreal AxisTop() const;

    std::vector<Lifetime> lifetimes_;
    std::time_t today_ = 0;
    std::time_t first_ = 0; // the axis
    std::time_t last_ = 0;
    QString chosen_;
};

} // namespace sealbright
