// Paints Sealbright's pictures and icon into the folder given on the command line:
//   image1.png     332 x 187  a certificate with its seal
//   image2.png     464 x 282  a three-level hierarchy: root, subordinate and user certificate
//   image3.png     128 x 128  a key
//   sealbright.png 256 x 256  the application icon: a seal on a certificate
// The PNGs are committed beside this program; run resources/paint/repaint after changing it.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Colours shared by every picture, so the certificate, seal and key look alike across them.
const QColor kPaper(0xfb, 0xf7, 0xea);
const QColor kPaperEdge(0x9a, 0x86, 0x5c);
const QColor kInk(0x5a, 0x6b, 0x80);
const QColor kBlue(0x2f, 0x5d, 0x9e);
const QColor kGold(0xd9, 0xa4, 0x2b);
const QColor kGoldDark(0x9c, 0x6d, 0x12);
const QColor kRed(0xb8, 0x2e, 0x2e);
const QColor kRedDark(0x7d, 0x1a, 0x1a);
const QColor kGreen(0x3f, 0x8f, 0x4f);

// Premultiplied ARGB cleared to transparent, so anything not painted stays see-through in the
// saved PNG.
QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A sheet of paper with a double border and lines that stand for text.
void Certificate(QPainter& painter, const QRectF& sheet, const QColor& band, int lines) {
    // save() here and restore() at the end keep the pens and brushes set below from leaking into
    // the caller's later drawing.
    painter.save();
    painter.setPen(Qt::NoPen);
    // The shadow is the sheet moved right by 2.5% of its width and down by 4% of its height (6.25
    // and 6.4 px for 250 x 160). It is painted first, so the paper covers all but its edge.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(sheet.translated(sheet.width() * 0.025, sheet.height() * 0.04), 4, 4);
    QLinearGradient paper(sheet.topLeft(), sheet.bottomRight());
    paper.setColorAt(0, kPaper);
    paper.setColorAt(1, kPaper.darker(108));
    painter.setBrush(paper);
    // The border grows with the sheet but never falls below 1 px: 250 / 120 is about 2.1, and 128
    // / 120 about 1.07.
    painter.setPen(QPen(kPaperEdge, std::max(1.0, sheet.width() / 120)));
    painter.drawRoundedRect(sheet, 4, 4);

    // The inset is 5% of the width on every side, vertically as well: a 250 x 160 sheet gives an
    // inner rectangle of 225 x 135.
    const qreal inset = sheet.width() * 0.05;
    const QRectF inner = sheet.adjusted(inset, inset, -inset, -inset);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(band, std::max(1.0, sheet.width() / 90)));
    painter.drawRect(inner);

    // Title bar and text lines.
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    const qreal titleHeight = inner.height() * 0.12;
    // The title bar is centred, starting at 20% of the inner width and spanning 60%. Its corner
    // radii are half its height, so its ends are round.
    painter.drawRoundedRect(QRectF(inner.left() + inner.width() * 0.2,
                                   inner.top() + inner.height() * 0.1, inner.width() * 0.6,
                                   titleHeight),
                            titleHeight / 2, titleHeight / 2);
    painter.setBrush(kInk);
    const qreal lineHeight = std::max(1.0, inner.height() * 0.045);
    for (int i = 0; i < lines; ++i) {
        // Lines start at 36% of the inner height and step by 12%, so four lines start at 36, 48,
        // 60 and 72%, and the last ends at 76.5%. Lengths alternate between 72% and 56% of the
        // width.
        const qreal y = inner.top() + inner.height() * (0.36 + 0.12 * i);
        const qreal length = inner.width() * (i % 2 == 0 ? 0.72 : 0.56);
        painter.drawRoundedRect(QRectF(inner.left() + inner.width() * 0.1, y, length, lineHeight),
                                lineHeight / 2, lineHeight / 2);
    }
    painter.restore();
}

// A rosette seal with two ribbon tails, centred at `centre`.
void Seal(QPainter& painter, const QPointF& centre, qreal radius, const QColor& colour,
          const QColor& dark) {
    painter.save();
    painter.setPen(Qt::NoPen);
    // Ribbon tails.
    for (int side : {-1, 1}) {
        QPainterPath tail;
        tail.moveTo(centre + QPointF(side * radius * 0.25, radius * 0.3));
        tail.lineTo(centre + QPointF(side * radius * 0.95, radius * 1.9));
        tail.lineTo(centre + QPointF(side * radius * 0.55, radius * 1.7));
        tail.lineTo(centre + QPointF(side * radius * 0.35, radius * 2.05));
        tail.lineTo(centre + QPointF(side * radius * -0.15, radius * 0.5));
        tail.closeSubpath();
        painter.setBrush(side < 0 ? colour : colour.darker(115));
        painter.drawPath(tail);
    }
    // Scalloped rim.
    QPainterPath rim;
    // Gives 24 scallops: i runs from 0 to 48 in steps of π/24 (7.5°), alternating between the full
    // radius and 86% of it. At i = 48 the angle is 2π, back at the first point, which closes the
    // outline.
    const int points = 24;
    for (int i = 0; i <= points * 2; ++i) {
        const qreal angle = std::numbers::pi * i / points;
        const qreal r = i % 2 == 0 ? radius : radius * 0.86;
        const QPointF p = centre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
        if (i == 0) {
            rim.moveTo(p);
        } else {
            rim.lineTo(p);
        }
    }
    // The gradient's centre lies up and to the left of the seal's, so the light side is at the top
    // left. Its radius of 1.4 times the seal's reaches the far rim.
    QRadialGradient shine(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.4);
    shine.setColorAt(0, colour.lighter(140));
    shine.setColorAt(1, dark);
    painter.setBrush(shine);
    painter.drawPath(rim);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour.lighter(160), std::max(1.0, radius / 10)));
    painter.drawEllipse(centre, radius * 0.62, radius * 0.62);
    // A check mark: the seal vouches for what it is on.
    QPainterPath check;
    // The check's points are in units of the radius, so it scales with the seal; its pen is never
    // thinner than 1.5 px.
    check.moveTo(centre + QPointF(-radius * 0.32, 0));
    check.lineTo(centre + QPointF(-radius * 0.08, radius * 0.25));
    check.lineTo(centre + QPointF(radius * 0.35, -radius * 0.28));
    painter.setPen(
        QPen(Qt::white, std::max(1.5, radius / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(check);
    painter.restore();
}

// A key lying from the top left to the bottom right.
void Key(QPainter& painter, const QRectF& box) {
    painter.save();
    // The key is drawn in a 128-unit frame around the box centre, turned by 40° and scaled by box
    // width / 128, which is 1 for the 128 px picture.
    painter.translate(box.center());
    painter.rotate(-40);
    const qreal s = box.width() / 128.0;
    painter.scale(s, s);

    QLinearGradient metal(QPointF(0, -20), QPointF(0, 20));
    metal.setColorAt(0, kGold.lighter(135));
    metal.setColorAt(0.5, kGold);
    metal.setColorAt(1, kGoldDark);

    QPainterPath key;
    // Bow, shaft and two teeth overlap as separate subpaths. simplified() merges them into one
    // outline before the hole is cut, so no inner edges are stroked and the hole goes through.
    key.addEllipse(QPointF(-34, 0), 26, 26);
    key.addRoundedRect(QRectF(-12, -7, 70, 14), 3, 3);
    key.addRect(QRectF(34, 7, 8, 14));
    key.addRect(QRectF(48, 7, 8, 10));
    QPainterPath hole;
    hole.addEllipse(QPointF(-40, 0), 9, 9);
    key = key.simplified().subtracted(hole);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 50));
    // The shadow, 3 units right and 4 down, is drawn first so the key covers it.
    painter.drawPath(key.translated(3, 4));
    painter.setBrush(metal);
    painter.setPen(QPen(kGoldDark.darker(130), 2));
    painter.drawPath(key);
    painter.setPen(QPen(kGold.lighter(160), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree: a highlight on the bow that starts at 100° and
    // spans 80°.
    painter.drawArc(QRectF(-54, -20, 40, 40), 100 * 16, 80 * 16);
    painter.restore();
}

QImage Image1() {
    // A 250 x 160 sheet at (40, 12) on a 332 x 187 canvas, with the seal at (250, 120) on its
    // lower right.
    QImage image = Canvas(332, 187);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Certificate(painter, QRectF(40, 12, 250, 160), kBlue, 4);
    Seal(painter, QPointF(250, 120), 30, kRed, kRedDark);
    return image;
}

QImage Image2() {
    QImage image = Canvas(464, 282);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Three 128 x 84 sheets that step down and alternate sides; the user sheet ends at y 272,
    // inside the 282 px height.
    const QRectF root(168, 10, 128, 84);
    const QRectF sub(92, 104, 128, 84);
    const QRectF user(244, 188, 128, 84);
    // The signatures that join the levels.
    painter.setPen(QPen(kInk, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // The links are painted before the sheets so the sheets cover their ends. This link runs from
    // the root's left middle across to 30 px left of the sub sheet's centre, then down to its top.
    const QPointF rootToSub[] = {{root.left(), root.center().y()},
                                 {sub.center().x() - 30, root.center().y()},
                                 {sub.center().x() - 30, sub.top()}};
    painter.drawPolyline(rootToSub, 3);
    // Mirrors the root link: from the sub sheet's right middle to 30 px right of the user sheet's
    // centre, then down to its top.
    const QPointF subToUser[] = {{sub.right(), sub.center().y()},
                                 {user.center().x() + 30, sub.center().y()},
                                 {user.center().x() + 30, user.top()}};
    painter.drawPolyline(subToUser, 3);

    Certificate(painter, root, kGoldDark, 3);
    Seal(painter, QPointF(root.right() - 24, root.bottom() - 26), 15, kGold, kGoldDark);
    Certificate(painter, sub, kBlue, 3);
    // The sub CA's seal is smaller and blue; the user certificate gets no seal.
    Seal(painter, QPointF(sub.right() - 24, sub.bottom() - 26), 13, kBlue.lighter(130), kBlue);
    Certificate(painter, user, kGreen, 3);
    return image;
}

QImage Image3() {
    QImage image = Canvas(128, 128);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Key(painter, QRectF(0, 0, 128, 128));
    return image;
}

QImage Icon() {
    QImage image = Canvas(256, 256);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Certificate(painter, QRectF(20, 28, 200, 150), kBlue, 3);
    Seal(painter, QPointF(170, 150), 52, kRed, kRedDark);
    return image;
}

// Writes `name` into `folder` as a PNG. On failure it prints the full path and returns false.
bool Save(const QImage& image, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    // Checked after QGuiApplication has removed Qt's own arguments from argc, so exactly one
    // folder argument must remain; otherwise the status is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // && stops at the first failed save, so later pictures are neither painted nor written, and
    // the status is 1.
    const bool saved =
        Save(Image1(), folder, "image1.png") && Save(Image2(), folder, "image2.png") &&
        Save(Image3(), folder, "image3.png") && Save(Icon(), folder, "sealbright.png");
    return saved ? 0 : 1;
}
