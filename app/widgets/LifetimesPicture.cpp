#include "widgets/LifetimesPicture.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace sealbright {
namespace {

constexpr qreal kMargin = 6;
constexpr qreal kRowHeight = 22;
constexpr qreal kBarHeight = 14;
constexpr qreal kAxisHeight = 20;
constexpr qreal kMaximumLabelWidth = 160;
constexpr qreal kShortestBar = 3;
constexpr int kMinimumHeight = 160;
constexpr qreal kTodayHeight = 16;  // the strip above the bars that names today's line
constexpr qreal kLegendHeight = 20; // the legend's row below the axis
constexpr qreal kSwatch = 10;
// The axis begins this share of the whole span before the first start: certificates made today
// start today, and today's line would otherwise be the axis's own edge.
constexpr double kLeadShare = 0.04;

struct LegendWord {
    Lifetime::State state;
    const char* text;
};
constexpr LegendWord kLegendWords[] = {{Lifetime::State::Valid, "valid"},
                                       {Lifetime::State::Expiring, "ending soon"},
                                       {Lifetime::State::Expired, "expired"},
                                       {Lifetime::State::Revoked, "revoked"},
                                       {Lifetime::State::Superseded, "superseded"}};

QString DateText(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return QString::fromLatin1(text);
}

} // namespace

LifetimesPicture::LifetimesPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lifetimesPicture"));
    setAccessibleName(QStringLiteral("Lifetimes of the certificates"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    SetLifetimes({}, 0);
}

void LifetimesPicture::SetLifetimes(std::vector<Lifetime> lifetimes, std::time_t today) {
    lifetimes_ = std::move(lifetimes);
    today_ = today;
    first_ = today;
    last_ = today;
    for (const Lifetime& lifetime : lifetimes_) {
        first_ = std::min(first_, lifetime.start);
        last_ = std::max(last_, lifetime.end);
    }
    if (last_ <= first_) {
        last_ = first_ + 1;
    }
    first_ -= static_cast<std::time_t>(static_cast<double>(last_ - first_) * kLeadShare) + 1;
    const QString summary = Summary(lifetimes_, today_);
    setAccessibleDescription(summary);
    setToolTip(summary);
    updateGeometry();
    update();
}

void LifetimesPicture::SetChosen(const QString& name) {
    if (name != chosen_) {
        chosen_ = name;
        update();
    }
}

QString LifetimesPicture::Summary(const std::vector<Lifetime>& lifetimes, std::time_t today) {
    if (lifetimes.empty()) {
        return QStringLiteral("No certificates");
    }
    std::time_t first = lifetimes.front().start;
    std::time_t last = lifetimes.front().end;
    int expiring = 0;
    int expired = 0;
    int revoked = 0;
    int superseded = 0;
    for (const Lifetime& lifetime : lifetimes) {
        first = std::min(first, lifetime.start);
        last = std::max(last, lifetime.end);
        expiring += lifetime.state == Lifetime::State::Expiring ? 1 : 0;
        expired += lifetime.state == Lifetime::State::Expired ? 1 : 0;
        revoked += lifetime.state == Lifetime::State::Revoked ? 1 : 0;
        superseded += lifetime.state == Lifetime::State::Superseded ? 1 : 0;
    }
    const auto count = static_cast<int>(lifetimes.size());
    QString summary = (count == 1 ? QStringLiteral("1 certificate")
                                  : QStringLiteral("%1 certificates").arg(count)) +
                      QStringLiteral(" from %1 to %2").arg(DateText(first), DateText(last));
    if (expiring > 0) {
        summary += QStringLiteral(", %1 expiring").arg(expiring);
    }
    if (expired > 0) {
        summary += QStringLiteral(", %1 expired").arg(expired);
    }
    if (revoked > 0) {
        summary += QStringLiteral(", %1 revoked").arg(revoked);
    }
    if (superseded > 0) {
        summary += QStringLiteral(", %1 superseded").arg(superseded);
    }
    return summary + QStringLiteral("; today (%1) marked").arg(DateText(today));
}

QColor LifetimesPicture::Colour(Lifetime::State state) {
    switch (state) {
    case Lifetime::State::Expiring:
        return QColor(0xE0, 0x9A, 0x1A); // amber
    case Lifetime::State::Expired:
        return QColor(0xC6, 0x28, 0x28); // red
    case Lifetime::State::Revoked:
        return QColor(0x6A, 0x1B, 0x9A); // purple
    case Lifetime::State::Superseded:
        return QColor(0x9E, 0x9E, 0x9E); // grey
    case Lifetime::State::Valid:
        break;
    }
    return QColor(0x2E, 0x7D, 0x32); // green
}

qreal LifetimesPicture::LabelWidth() const {
    // In bold, as the chosen certificate's name is written.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetricsF metrics(bold);
    qreal widest = 0;
    for (const Lifetime& lifetime : lifetimes_) {
        widest = std::max(widest, metrics.horizontalAdvance(lifetime.name));
    }
    return std::min(widest, kMaximumLabelWidth) + kMargin;
}

qreal LifetimesPicture::XOf(std::time_t time) const {
    const qreal left = kMargin + LabelWidth();
    const qreal span = std::max<qreal>(1, width() - left - kMargin);
    return left + span * static_cast<qreal>(time - first_) / static_cast<qreal>(last_ - first_);
}

qreal LifetimesPicture::TodayX() const {
    return XOf(today_);
}

qreal LifetimesPicture::AxisLeft() const {
    return XOf(first_);
}

qreal LifetimesPicture::AxisTop() const {
    return kMargin + kTodayHeight + static_cast<qreal>(lifetimes_.size()) * RowHeight();
}

QRectF LifetimesPicture::TodayLabel() const {
    const QFontMetricsF metrics(font());
    const QString text = QStringLiteral("today");
    const qreal width = metrics.horizontalAdvance(text) + 2;
    const qreal x = TodayX();
    // Right of the line, or left of it where the picture ends.
    const qreal left = x + kMargin / 2 + width <= this->width() - kMargin / 2
                           ? x + kMargin / 2
                           : x - kMargin / 2 - width;
    return QRectF(left, kMargin / 2, width, kTodayHeight);
}

std::vector<LifetimesPicture::LegendEntry> LifetimesPicture::Legend() const {
    const QFontMetricsF metrics(font());
    std::vector<LegendEntry> entries;
    const qreal top = AxisTop() + kAxisHeight;
    qreal x = kMargin;
    for (const LegendWord& word : kLegendWords) {
        const QString text = QString::fromLatin1(word.text);
        const QRectF swatch(x, top + (kLegendHeight - kSwatch) / 2, kSwatch, kSwatch);
        const QRectF label(swatch.right() + kMargin / 2, top, metrics.horizontalAdvance(text) + 2,
                           kLegendHeight);
        entries.push_back({text, Colour(word.state), swatch, label});
        x = label.right() + 2 * kMargin;
    }
    return entries;
}

// The rows share the height there is, each at most kRowHeight: many certificates make thin bars.
qreal LifetimesPicture::RowHeight() const {
    if (lifetimes_.empty()) {
        return kRowHeight;
    }
    const qreal room = height() - 2 * kMargin - kTodayHeight - kAxisHeight - kLegendHeight;
    return std::clamp(room / static_cast<qreal>(lifetimes_.size()), qreal{2}, kRowHeight);
}

std::vector<LifetimesPicture::Bar> LifetimesPicture::Bars() const {
    std::vector<Bar> bars;
    const qreal row = RowHeight();
    const qreal barHeight = std::max<qreal>(1, row * kBarHeight / kRowHeight);
    qreal top = kMargin + kTodayHeight + (row - barHeight) / 2;
    for (const Lifetime& lifetime : lifetimes_) {
        const qreal left = XOf(lifetime.start);
        // A short lifetime stays visible on a long axis.
        const qreal right = std::max(XOf(lifetime.end), left + kShortestBar);
        bars.push_back({lifetime.name, QRectF(left, top, right - left, barHeight),
                        Colour(lifetime.state), !chosen_.isEmpty() && lifetime.name == chosen_});
        top += row;
    }
    return bars;
}

QSize LifetimesPicture::sizeHint() const {
    const auto rows = static_cast<qreal>(std::max<std::size_t>(lifetimes_.size(), 1));
    return QSize(480, static_cast<int>(2 * kMargin + kTodayHeight + rows * kRowHeight +
                                       kAxisHeight + kLegendHeight));
}

QSize LifetimesPicture::minimumSizeHint() const {
    return QSize(200, std::min(sizeHint().height(), kMinimumHeight));
}

void LifetimesPicture::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(event->rect(), palette().base());
    const QFontMetricsF metrics(font());
    const QColor text = palette().color(QPalette::Text);
    painter.setPen(text);
    const qreal row = RowHeight();
    const bool labelled = row >= metrics.height(); // thin rows leave the names to the tool tip
    for (const Bar& bar : Bars()) {
        QFont font = painter.font();
        font.setBold(bar.chosen);
        painter.setFont(font);
        if (labelled) {
            const QRectF label(kMargin, bar.rect.center().y() - row / 2, LabelWidth() - kMargin,
                               row);
            painter.drawText(
                label, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(font).elidedText(bar.name, Qt::ElideRight, label.width()));
        }
        painter.fillRect(bar.rect, bar.colour);
        if (bar.chosen) {
            // The chosen certificate's bar, outlined in the text's colour.
            QPen outline(text);
            outline.setWidthF(2);
            painter.setPen(outline);
            painter.drawRect(bar.rect.adjusted(-2, -2, 2, 2));
            painter.setPen(text);
        }
    }
    QFont plain = painter.font();
    plain.setBold(false);
    painter.setFont(plain);
    // The axis: its first and last day below the bars, today's line across them.
    const qreal axisTop = AxisTop();
    const qreal left = XOf(first_);
    const qreal right = XOf(last_);
    painter.drawLine(QPointF(left, axisTop), QPointF(right, axisTop));
    const QRectF axisText(left, axisTop, right - left, kAxisHeight);
    painter.drawText(axisText, Qt::AlignLeft | Qt::AlignVCenter, DateText(first_));
    painter.drawText(axisText, Qt::AlignRight | Qt::AlignVCenter, DateText(last_));
    // The legend of the colours.
    for (const LegendEntry& entry : Legend()) {
        painter.fillRect(entry.swatch, entry.colour);
        painter.drawText(entry.label, Qt::AlignLeft | Qt::AlignVCenter, entry.text);
    }
    QPen todayPen(palette().color(QPalette::Highlight));
    todayPen.setWidthF(2);
    painter.setPen(todayPen);
    const qreal today = TodayX();
    painter.drawLine(QPointF(today, kMargin / 2), QPointF(today, axisTop));
    painter.drawText(TodayLabel(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("today"));
}

} // namespace sealbright
