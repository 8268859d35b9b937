// The progress ring as drawn: where its head stands after a known time, and what the ring is made of
// (a faint track, the head's arc in the colour, a lead in the secondary colour and a white glint).

#include "widgets/progress_ring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QtMath>
#include <gtest/gtest.h>

namespace kto {
namespace {

constexpr int kSize = 120;
constexpr int kStroke = 8;
const QColor kMain(0, 0, 255);
const QColor kLead(0, 200, 0);

enum class Ink { none, track, main, lead, glint, other };

Ink inkAt(const QImage &image, qreal degreesFromTop) {
    const qreal radius = (kSize - kStroke) / 2.0;
    const qreal angle = qDegreesToRadians(degreesFromTop);
    const QPoint at(qRound(kSize / 2.0 + radius * qSin(angle)), qRound(kSize / 2.0 - radius * qCos(angle)));
    const QColor c = image.pixelColor(at);
    if (c.alpha() < 8)
        return Ink::none;
    if (c.alpha() < 60)
        return c.blue() > 200 && c.red() < 60 && c.green() < 60 ? Ink::track : Ink::other;
    if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
        return Ink::glint;
    if (c.blue() > 200 && c.red() < 40 && c.green() < 40)
        return Ink::main;
    if (c.green() > 150 && c.red() < 40 && c.blue() < 40)
        return Ink::lead;
    return Ink::other;
}

QImage render(ProgressRing &ring) {
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    ring.render(&image, {}, {}, QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The clockwise end of the head's arc, in degrees from the top, by the last degree of main ink before the
// track begins.
qreal headEnd(const QImage &image) {
    for (int degree = 0; degree < 360; ++degree)
        if (inkAt(image, degree) == Ink::main && inkAt(image, degree + 1) != Ink::main &&
            inkAt(image, degree + 12) == Ink::track)
            return degree;
    return -1;
}

qreal turned(qreal from, qreal to) { return std::fmod(to - from + 720.0, 360.0); }

TEST(ProgressRing, DrawsATrackAndAHeadOfThreeArcs) {
    ProgressRing ring(kSize, kStroke, kMain, 2000);
    ring.setSecondaryColor(kLead);
    const QImage image = render(ring);
    const qreal end = headEnd(image);
    ASSERT_GE(end, 0) << "no head found";
    // The head starts 120 degrees (and a round cap) before its end.
    const qreal start = end - 120 - qRadiansToDegrees(kStroke / 2.0 / ((kSize - kStroke) / 2.0));
    EXPECT_EQ(inkAt(image, start + 180), Ink::track);
    EXPECT_EQ(inkAt(image, start - 20), Ink::lead) << "the lead begins 30 degrees before the head";
    EXPECT_EQ(inkAt(image, start + 40), Ink::lead) << "and runs 72 degrees";
    EXPECT_EQ(inkAt(image, start + 18), Ink::glint) << "the glint covers the head's first 36 degrees";
    EXPECT_EQ(inkAt(image, start + 80), Ink::main);
}

// Whether an angle lies within [low, high] degrees (turned clockwise from low), give or take the pixels
// the head's end is read to.
bool within(qreal angle, qreal low, qreal high) {
    constexpr qreal kPixelSlack = 4;
    return turned(low - kPixelSlack, angle) <= high - low + 2 * kPixelSlack;
}

// Starting at the top and turning once per period, by the clock: a 1 s ring turned a quarter after 250 ms.
// Times are bounded from both sides rather than taken at one instant, because under the sanitizers building
// and drawing the ring takes tens of milliseconds, during which the head moves several degrees.
TEST(ProgressRing, TurnsOncePerPeriodFromTheTop) {
    for (const int period : {1000, 2000}) {
        SCOPED_TRACE(period);
        const auto degrees = [period](qint64 ms) { return 360.0 * ms / period; };
        QElapsedTimer clock;
        clock.start();
        ProgressRing ring(kSize, kStroke, kMain, period);
        const qint64 built = clock.elapsed();
        ring.setSecondaryColor(kLead);
        ring.show();
        const qint64 firstFrom = clock.elapsed();
        const qreal first = headEnd(render(ring));
        const qint64 firstTo = clock.elapsed();
        ASSERT_GE(first, 0);
        // The ring's own clock started between 0 and `built`, and it was drawn between firstFrom and firstTo.
        // The head's end stands 120 degrees and a round cap past its start.
        EXPECT_TRUE(within(first, 124 + degrees(firstFrom - built), 124 + degrees(firstTo)))
            << "the head starts at the top: its end at " << first << " after " << firstTo << " ms";
        while (clock.elapsed() < firstTo + period / 4)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 secondFrom = clock.elapsed();
        const qreal second = headEnd(render(ring));
        const qint64 secondTo = clock.elapsed();
        ASSERT_GE(second, 0);
        EXPECT_TRUE(within(second, first + degrees(secondFrom - firstTo), first + degrees(secondTo - firstFrom)))
            << "turned " << turned(first, second) << " degrees in " << secondFrom - firstTo << " to "
            << secondTo - firstFrom << " ms";
    }
}

} // namespace
} // namespace kto
