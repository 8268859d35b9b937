/*
 * Turns the grid's start record, screen size and total into ranges to ask for, slider positions
 * and display texts. Each function works from its arguments alone, so the caller keeps the current
 * start and passes it back in. The slider arithmetic maps 1..0 linearly onto 0..lastPageStart. An
 * empty optional from a paging function means the grid is already at that end and there is no
 * range to ask for.
 */
#include "viewer/virtual_data_table_rules.h"

#include "model/task/acl_field.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace kto::VirtualDataTableRules {

int recordsPerScreen(double height) { return std::clamp(int(std::floor((height - 100 - 40) / 33)), 3, 50); }

int recordNumberColumnWidth(bool hasPage, qint64 start, int perScreen) {
    if (!hasPage)
        return 80;
    const qsizetype digits = QString::number(start + perScreen).size();
    // Seven digits still give 80 (7 * 8 + 24); the column starts to widen at eight, with 88.
    return std::clamp(int(digits) * 8 + 24, 80, 200);
}

qint64 lastPageStart(int perScreen, qint64 total) { return std::clamp<qint64>(total - perScreen, 0, total); }

std::optional<Range> nextPage(qint64 start, int perScreen, qint64 total) {
    if (start + perScreen >= total)
        return std::nullopt;
    // The start is pulled back so that the last page stays full and may overlap the one before:
    // from 85 with 10 a screen of 100 records, 95 becomes 90.
    const qint64 s = std::clamp<qint64>(start + perScreen, 0, std::max<qint64>(0, total - perScreen));
    return Range{s, s + perScreen};
}

std::optional<Range> previousPage(qint64 start, int perScreen, qint64 total) {
    if (start == 0)
        return std::nullopt;
    const qint64 s = std::clamp<qint64>(start - perScreen, 0, total);
    return Range{s, s + perScreen};
}

std::optional<Range> oneRecordDown(qint64 start, int perScreen, qint64 total) {
    if (start >= total - 1)
        return std::nullopt;
    const qint64 s = start + 1;
    // Steps may go past the last full page, so the range shrinks: from 95 with 10 a screen of 100
    // it is 96..100.
    return Range{s, std::clamp<qint64>(s + perScreen, s + 1, total)};
}

std::optional<Range> oneRecordUp(qint64 start, int perScreen, qint64) {
    if (start <= 0)
        return std::nullopt;
    return Range{start - 1, start - 1 + perScreen};
}

Range sliderReleased(double value, int perScreen, qint64 total) {
    const qint64 m = lastPageStart(perScreen, total);
    // With 10 a screen of 100 records, 0.5 gives 45 and the range 45..55.
    const qint64 s = std::llround((1.0 - value) * double(m));
    if (s + perScreen < total)
        return {s, s + perScreen};
    return {m, total};
}

double sliderForPage(qint64 start, int perScreen, qint64 total) {
    if (perScreen < total)
        return 1.0 - double(start) / double(total - perScreen);
    return 0.0;
}

double sliderForStep(qint64 start, int perScreen, qint64 total) {
    const qint64 m = lastPageStart(perScreen, total);
    return m < 1 ? 1.0 : 1.0 - double(start) / double(m);
}

qint64 recordUnderSlider(double value, int perScreen, qint64 total) {
    return std::llround((1.0 - value) * double(lastPageStart(perScreen, total))) + 1;
}

bool canGoUp(qint64 start) { return start >= 1; }
bool canGoDown(qint64 start, int perScreen, qint64 total) { return start + perScreen < total; }

QString footerText(qint64 start, int perScreen, qint64 total) {
    // The excluded 0-based end is also the 1-based number of the last record shown.
    const qint64 last = std::clamp<qint64>(start + perScreen, 1, std::max<qint64>(1, total));
    return QStringLiteral("Showing records %1-%2 of %3").arg(start + 1).arg(last).arg(total);
}

QString cellText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // A NUL is not a space to QChar, so it is tested apart; empty text counts as blank too.
        const bool blank =
            std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c.unicode() == 0; });
        return blank ? QString() : text;
    }
    if (value.typeId() == QMetaType::Double) {
        // The shortest text that reads back, with ".0" on a whole number as the plain form has it.
        const double v = value.toDouble();
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        // 3 becomes 3.0, while 2.5 and 1e+22 already read as reals, and infinity and NaN stay as
        // they are.
        if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return value.toString();
}

QString computedFieldRules(const AclField &field) {
    if (field.computedFormula() && !field.computedFormula()->isEmpty())
        return *field.computedFormula();
    return QStringLiteral("Formula not available for ") + field.name();
}

} // namespace kto::VirtualDataTableRules
