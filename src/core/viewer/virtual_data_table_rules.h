#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace kto {

class AclField;

// The paging of the grid that shows an ACL table of more than 10 records a screen at a time: which
// records each button and the slider ask for, and what the slider, the footer and the cells show.
// Records are 0-based; a range's end is excluded. The slider is 1 at the first record, 0 at the last page.
namespace VirtualDataTableRules {
inline constexpr int kInitialRecordsPerScreen = 50;
inline constexpr int kFieldWidth = 150;

struct Range {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Range &) const = default;
};

// Rows that fit a grid of the given height: 100 for the header, 40 for the footer, 33 a row; 3..50.
int recordsPerScreen(double height);
// 80 without a page; else 8 per digit of start + per screen, plus 24, held to 80..200.
int recordNumberColumnWidth(bool hasPage, qint64 start, int perScreen);

// The largest first record of a full last page, at least 0 (m).
qint64 lastPageStart(int perScreen, qint64 total);
std::optional<Range> nextPage(qint64 start, int perScreen, qint64 total);
std::optional<Range> previousPage(qint64 start, int perScreen, qint64 total);
std::optional<Range> oneRecordDown(qint64 start, int perScreen, qint64 total);
std::optional<Range> oneRecordUp(qint64 start, int perScreen, qint64 total);
Range sliderReleased(double value, int perScreen, qint64 total);
// The slider for a page asked for by the page buttons.
double sliderForPage(qint64 start, int perScreen, qint64 total);
// The slider after a one-record step.
double sliderForStep(qint64 start, int perScreen, qint64 total);
// The 1-based record the bubble shows while the slider is dragged.
qint64 recordUnderSlider(double value, int perScreen, qint64 total);

bool canGoUp(qint64 start);
bool canGoDown(qint64 start, int perScreen, qint64 total);
// "Showing records 11-20 of 100".
QString footerText(qint64 start, int perScreen, qint64 total);

// A cell's text: nothing for a missing value or for text that is empty, blank or only NUL characters;
// any other value in its plain form (a real keeps its ".0").
QString cellText(const QVariant &value);
QString computedFieldRules(const AclField &field);
} // namespace VirtualDataTableRules

} // namespace kto
