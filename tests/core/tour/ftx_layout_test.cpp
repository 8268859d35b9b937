/*
 * Checks the arithmetic that places the tour panel, its video and the empty canvas prompt, on
 * plain sizes with no widget involved. Sizes flow one way: the area gives the media bounds, the
 * bounds give the fitted video, and the video's width gives the panel width. The position tests
 * then keep a card inside its area and the prompt clear of the card.
 */
#include "tour/ftx_layout.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using namespace FtxLayout;

TEST(FtxLayoutTest, PanelAndMediaSizes) {
    EXPECT_DOUBLE_EQ(panelMaxWidth({900, 600}), 640);
    EXPECT_EQ(mediaBounds({900, 600}), QSizeF(612, 330));
    EXPECT_DOUBLE_EQ(panelWidth({900, 600}, 0), 360);
    EXPECT_EQ(mediaBounds({1600, 1000}), QSizeF(612, 480));
    // One scale serves both sides: 612 / 1280 = 0.478125, so the height is 720 * 0.478125 =
    // 344.25, within the 480 allowed.
    const QSizeF video = fitVideo({1280, 720}, mediaBounds({1600, 1000}));
    EXPECT_DOUBLE_EQ(video.width(), 612);
    EXPECT_DOUBLE_EQ(video.height(), 344.25);
    EXPECT_DOUBLE_EQ(panelWidth({1600, 1000}, video.width()), 640);
    // A narrow video does not pull the panel below 360, the width it also has without a video.
    EXPECT_DOUBLE_EQ(panelWidth({1600, 1000}, 200), 360);
    EXPECT_DOUBLE_EQ(panelMaxWidth({500, 400}), 452);
}

TEST(FtxLayoutTest, VideoNeverGrowsAndWaitsForItsSize) {
    EXPECT_EQ(fitVideo({1280, 720}, {2000, 1000}), QSizeF(1280, 720));
    // A zero height means the size is not known yet, so the full width is taken with a placeholder
    // height of 140.
    EXPECT_EQ(fitVideo({1280, 0}, {612, 480}), QSizeF(612, 140));
    EXPECT_EQ(fitVideo({}, {500, 300}), QSizeF(500, 140));
    EXPECT_EQ(fitVideo({400, 800}, {612, 400}), QSizeF(200, 400));
}

// A frame is drawn in its video's proportions whatever box it lands in: the placeholder box before the
// fitted size is laid out, and the part of a frame rendered at an earlier size that holds the picture.
TEST(FtxLayoutTest, AFrameKeepsItsProportionsInAnyBox) {
    // For 720 x 1280 in the 400 x 300 box the width is 720 * 300 / 1280 = 168.75, and half of the
    // spare 231.25 goes on each side. Content with no height has no proportions and fills the box.
    const struct {
        QSizeF content;
        QRectF box, drawn;
    } cases[] = {
        {{1280, 720}, {0, 0, 612, 344.25}, {0, 0, 612, 344.25}},
        {{1280, 720}, {0, 0, 612, 140}, {612 / 2.0 - 140 * 8 / 9.0, 0, 140 * 16 / 9.0, 140}},
        {{720, 1280}, {10, 20, 400, 300}, {10 + 115.625, 20, 168.75, 300}},
        {{1280, 720}, {0, 0, 640, 360}, {0, 0, 640, 360}},
        {{640, 480}, {0, 0, 640, 360}, {80, 0, 480, 360}},
        {{1280, 0}, {0, 0, 500, 140}, {0, 0, 500, 140}},
    };
    for (const auto &c : cases) {
        const QRectF drawn = letterbox(c.content, c.box);
        EXPECT_NEAR(drawn.x(), c.drawn.x(), 1e-9);
        EXPECT_NEAR(drawn.y(), c.drawn.y(), 1e-9);
        EXPECT_NEAR(drawn.width(), c.drawn.width(), 1e-9);
        EXPECT_NEAR(drawn.height(), c.drawn.height(), 1e-9);
    }
}

TEST(FtxLayoutTest, CardsStayInsideTheArea) {
    const QSizeF area(1000, 700), card(360, 300);
    const struct {
        QPointF wanted, shown;
    } cases[] = {
        {{-50, -50}, {8, 8}},
        {{5000, 5000}, {632, 392}},
        {{300, 200}, {300, 200}},
    };
    // A margin of 8 is kept on each side, so the far limit is 1000 - 360 - 8 = 632 across and 700
    // - 300 - 8 = 392 down.
    for (const auto &c : cases)
        EXPECT_EQ(clampPosition(c.wanted, card, area), c.shown);
    // The far limit is negative here (300 - 360 - 8), and the near margin wins over it.
    EXPECT_EQ(clampPosition({100, 100}, card, {300, 200}), QPointF(8, 8)) << "too small an area";
    EXPECT_EQ(initialPanelPosition(area, 360), QPointF(320, 180));
}

TEST(FtxLayoutTest, TheEmptyCanvasPromptGivesWayToTheTourCard) {
    const QRectF canvas(0, 0, 1400, 850);
    const QSizeF prompt(532, 230), tall(532, 300);
    const double least = 420;
    const QRectF centred(434, 310, 532, 230);
    // The 480 wide band on the left keeps 12 free at each side, so the tall prompt narrows to 456,
    // still above the least 420. In the last case both side bands leave only 356, and the bands
    // above and below are lower than the prompt.
    const struct {
        const char *what;
        QSizeF prompt;
        std::optional<QRectF> card, place;
    } cases[] = {
        {"no card", prompt, std::nullopt, centred},
        {"a card in a corner leaves the middle free", prompt, QRectF(8, 8, 360, 300), centred},
        {"the band above keeps the whole width", prompt, QRectF(480, 300, 640, 500), QRectF(434, 35, 532, 230)},
        {"a card on the right leaves the left", prompt, QRectF(752, 150, 640, 560), QRectF(110, 310, 532, 230)},
        {"a narrower band on the left", tall, QRectF(480, 100, 640, 700), QRectF(12, 275, 456, 300)},
        {"no band holds the prompt", prompt, QRectF(380, 100, 640, 700), std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<QRectF> place = promptPlace(c.prompt, least, canvas, c.card);
        EXPECT_EQ(place, c.place) << c.what;
        if (place && c.card)
            EXPECT_FALSE(place->intersects(*c.card)) << c.what;
    }
}

TEST(FtxLayoutTest, CoachWidth) {
    EXPECT_DOUBLE_EQ(coachWidth(1000), 420);
    EXPECT_DOUBLE_EQ(coachWidth(1400), 520);
    // The width is 42% of the area's, 1200 * 0.42 = 504, held between 420 and 520 even when the
    // area itself is narrower.
    EXPECT_DOUBLE_EQ(coachWidth(1200), 504);
    EXPECT_DOUBLE_EQ(coachWidth(300), 420);
}

} // namespace
} // namespace kto
