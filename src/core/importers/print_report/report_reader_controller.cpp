/*
 * Turns the plain text of a print report into table rows. Loaded text is cut into lines, an
 * ordered list of filters gives each line a type, and every data line then yields one row whose
 * fields are cut by column from that line, the header above it or the footer below it. Filters and
 * fields outlive a load, so one definition can serve several reports. Changes to the filters
 * retype the loaded lines, and since rows are computed on demand from the current lines and
 * fields, nothing extracted has to be kept in step. Listeners learn of changes through changed().
 */
#include "importers/print_report/report_reader_controller.h"

#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

// Compares ranges rather than calling QChar::isDigit, which also accepts the digits of other
// scripts.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The line a value of `rowType` is read from for the data line at `dataIndex`; -1 for none.
struct RowSources {
    int header = -1;
    int footer = -1;
};

} // namespace

// The switch has no default label, so a compiler can warn when a new line type is not handled
// here.
QString lineTypeName(LineType type) {
    switch (type) {
    case LineType::header: return QStringLiteral("header");
    case LineType::data: return QStringLiteral("data");
    case LineType::footer: return QStringLiteral("footer");
    case LineType::unknown: break;
    }
    return QStringLiteral("unknown");
}

LineFilter::LineFilter(LineType lineType, int position, QString literal, MatchType matchType)
    : lineType(lineType), position(position), literal(std::move(literal)), matchType(matchType) {
    if (matchType == MatchType::regex) {
        // Reads the member through this->literal because the parameter of the same name has
        // already been moved from. An invalid pattern leaves regex_ null, and matches() then
        // rejects every line instead of failing. The compiled pattern is held by shared pointer,
        // so copies of the filter need not compile it again.
        auto compiled = std::make_shared<QRegularExpression>(this->literal);
        if (compiled->isValid())
            regex_ = std::move(compiled);
    }
}

// Tests one line from column `position` on, a negative position counting as 0. A line that ends at
// or before that column matches no filter of any kind, not even blank, so an empty line stays
// unknown.
bool LineFilter::matches(QStringView lineText) const {
    const qsizetype p = std::max(position, 0);
    const qsizetype n = lineText.size();
    if (p >= n)
        return false;
    const QStringView rest = lineText.mid(p);
    switch (matchType) {
    case MatchType::contains: return rest.contains(literal);
    case MatchType::startsWith: return rest.startsWith(literal);
    // Looks at the end of the whole line; the position matters here just for the length check
    // above.
    case MatchType::endsWith: return lineText.endsWith(literal);
    // The pattern sees the text from the position on as its whole subject, so "^" anchors at that
    // column and not at the start of the line.
    case MatchType::regex: return regex_ && regex_->match(rest).hasMatch();
    default: break;
    }
    // The remaining kinds look at a window as wide as the literal, and the line must fill it. With
    // position 10 and a literal of 3 characters the window is columns 10 to 12, so the line needs
    // at least 13 characters.
    if (p + literal.size() > n)
        return false;
    const QStringView slice = lineText.mid(p, literal.size());
    if (matchType == MatchType::exact)
        return slice == literal;
    // From here on the literal counts by its length alone, not by its characters. In a window of
    // 4, "  42" is numeric but "4 2 " and "1,23" are not; text asks for an ASCII letter as the
    // first non-space character and ignores what follows.
    const QStringView trimmed = slice.trimmed();
    switch (matchType) {
    case MatchType::blank: return trimmed.isEmpty();
    case MatchType::notBlank: return !trimmed.isEmpty();
    case MatchType::numeric: return !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), isAsciiDigit);
    case MatchType::text: return !trimmed.isEmpty() && isAsciiLetter(trimmed.front());
    default: return false;
    }
}

ReportReaderController::ReportReaderController(QObject *parent) : QObject(parent) {}

void ReportReaderController::loadReportFromText(const QString &text, const std::optional<QString> &fromFile,
                                                std::optional<int> maxLines) {
    lines_.clear();
    // A missing, zero or negative maxLines means no limit.
    const qsizetype limit = maxLines && *maxLines > 0 ? *maxLines : -1;
    // A whole report may run to millions of lines: room for all of them at once, not grown step by step.
    const qsizetype count = text.count(u'\n') + 1;
    lines_.reserve(limit >= 0 ? std::min(limit, count) : count);
    qsizetype start = 0;
    for (;;) {
        if (limit >= 0 && lines_.size() >= limit)
            break;
        const qsizetype end = text.indexOf(u'\n', start);
        const int index = int(lines_.size());
        // The index equals the line's place in lines_. Text that ends in a line feed gives a last,
        // empty line, and empty text gives one empty line, which agrees with the count reserved
        // above.
        lines_.append({index, text.mid(start, end < 0 ? -1 : end - start), LineType::unknown});
        if (end < 0)
            break;
        start = end + 1;
    }
    // The selection holds line indexes, which would point at unrelated lines of the new report.
    selection_.clear();
    selectionSet_.clear();
    fromFile_ = fromFile;
    if (fromFile && !fromFile->trimmed().isEmpty())
        tableName_ = suggestPrintReportTableNameFromFilePath(*fromFile);
    applyFilters();
    emit changed();
}

// The first matching filter wins, so the order of filters_ is their priority: a line that fits
// both a header filter and a later data filter is a header.
LineType ReportReaderController::classifyLine(QStringView text) const {
    for (const LineFilter &filter : filters_)
        if (filter.matches(text))
            return filter.lineType;
    return LineType::unknown;
}

// Fills in unknown lines and leaves typed ones as they are. After a change to the filters call
// classifyFromScratch() instead, or lines would keep the type an old filter gave them.
void ReportReaderController::applyFilters() {
    if (!filters_.isEmpty())
        for (ReportLine &line : lines_)
            if (line.lineType == LineType::unknown)
                line.lineType = classifyLine(line.text);
    emit changed();
}

void ReportReaderController::classifyFromScratch() {
    for (ReportLine &line : lines_)
        line.lineType = LineType::unknown;
    applyFilters();
}

void ReportReaderController::addFilter(const LineFilter &filter) {
    filters_.append(filter);
    classifyFromScratch();
}

void ReportReaderController::updateFilter(int index, const LineFilter &filter) {
    if (index < 0 || index >= filters_.size())
        return;
    filters_[index] = filter;
    classifyFromScratch();
}

void ReportReaderController::removeFilter(int index) {
    if (index < 0 || index >= filters_.size())
        return;
    // The filter is taken out before the search below, so it cannot count itself as a remaining
    // one of its kind.
    const LineType removed = filters_.takeAt(index).lineType;
    const bool kindRemains =
        std::any_of(filters_.begin(), filters_.end(), [&](const LineFilter &f) { return f.lineType == removed; });
    if (!kindRemains) {
        // Without a filter for this line type no line could supply these fields' values. Removing
        // them shifts the indexes of the fields behind, which is why the hovered index is dropped
        // too.
        fields_.removeIf([&](const FieldDefinition &f) { return f.rowType == removed; });
        hovered_.reset();
    }
    classifyFromScratch();
}

void ReportReaderController::clearFilters() {
    filters_.clear();
    for (ReportLine &line : lines_)
        line.lineType = LineType::unknown;
    emit changed();
}

std::optional<int> printReportFieldDecimals(const QString &fieldType, std::optional<int> decimals) {
    if (fieldType != QLatin1String("Number"))
        return std::nullopt;
    // A Number field without a given count gets 2 decimals; others are held within 0 to 8, so 12
    // becomes 8 and -1 becomes 0.
    return std::clamp(decimals.value_or(2), 0, 8);
}

ReportReaderController::FieldDefinition
ReportReaderController::makeField(const QString &name, int startCol, int endCol, LineType rowType,
                                  const QString &fieldType, const std::optional<QString> &dateFormatId,
                                  const std::optional<QString> &dateTimeFormatId, std::optional<int> decimals) {
    FieldDefinition field;
    field.name = name;
    // Keeps 0 <= startCol <= endCol, which the cutting in visitRows relies on; endCol is
    // exclusive. Columns -3 to 5 become 0 to 5, and 10 to 4 become 10 to 10, a field whose value
    // is empty.
    field.startCol = std::max(startCol, 0);
    field.endCol = std::max(endCol, field.startCol);
    field.rowType = rowType;
    field.fieldType = fieldType;
    field.dateFormatId = dateFormatId;
    field.dateTimeFormatId = dateTimeFormatId;
    field.decimals = printReportFieldDecimals(fieldType, decimals);
    return field;
}

void ReportReaderController::createField(const QString &name, int startCol, int endCol, LineType rowType,
                                         const QString &fieldType, const std::optional<QString> &dateFormatId,
                                         const std::optional<QString> &dateTimeFormatId, std::optional<int> decimals) {
    FieldDefinition field =
        makeField(name, startCol, endCol, rowType, fieldType, dateFormatId, dateTimeFormatId, decimals);
    // A field of the same name is replaced in place, so it keeps its index and the order of the
    // columns does not change.
    auto same = std::find_if(fields_.begin(), fields_.end(), [&](const FieldDefinition &f) { return f.name == name; });
    if (same != fields_.end())
        *same = std::move(field);
    else
        fields_.append(std::move(field));
    emit changed();
}

void ReportReaderController::updateField(int index, const QString &name, int startCol, int endCol,
                                         const QString &fieldType, const std::optional<QString> &dateFormatId,
                                         const std::optional<QString> &dateTimeFormatId, std::optional<int> decimals) {
    if (index < 0 || index >= fields_.size())
        return;
    const FieldDefinition &old = fields_[index];
    // Without a new count the old one is kept. A field that was no Number has none to keep, so
    // turning it into one gives the default of 2. The line type of a field cannot be changed here.
    const std::optional<int> kept = decimals ? decimals : old.decimals;
    fields_[index] = makeField(name, startCol, endCol, old.rowType, fieldType, dateFormatId, dateTimeFormatId, kept);
    emit changed();
}

void ReportReaderController::deleteField(int index) {
    if (index < 0 || index >= fields_.size())
        return;
    fields_.removeAt(index);
    if (hovered_ && *hovered_ >= fields_.size())
        hovered_.reset();
    emit changed();
}

void ReportReaderController::clearFields() {
    fields_.clear();
    hovered_.reset();
    emit changed();
}

void ReportReaderController::setTableName(const QString &name) {
    tableName_ = name;
    emit changed();
}

void ReportReaderController::setHoveredField(std::optional<int> index) {
    // An unchanged index emits nothing, so a listener that sets the same index again from
    // changed() does not start a loop.
    if (hovered_ == index)
        return;
    hovered_ = index;
    emit changed();
}

// selection_ keeps the order and selectionSet_ answers lookups; both must change together. A plain
// toggle on a selected line removes just that line, while one on an unselected line replaces the
// whole selection.
void ReportReaderController::toggleLineSelection(int index, bool extendRange) {
    if (index < 0 || index >= lines_.size())
        return;
    if (extendRange && !selection_.isEmpty()) {
        const int anchor = selection_.front();
        const int from = std::min(anchor, index), to = std::max(anchor, index);
        selection_.clear();
        selectionSet_.clear();
        for (int i = from; i <= to; ++i) {
            selection_.append(i);
            selectionSet_.insert(i);
        }
    } else if (selectionSet_.contains(index)) {
        selection_.removeOne(index);
        selectionSet_.remove(index);
    } else {
        selection_ = {index};
        selectionSet_ = {index};
    }
    emit changed();
}

// `line(i)` returns the text and type of line i and must answer for any index below `count`,
// because the footer search reads ahead of the current line. A visitor that returns false ends the
// walk.
template <typename LineAt>
void ReportReaderController::visitRows(int count, const LineAt &line,
                                       const std::function<bool(const QList<QStringView> &values)> &visit) const {
    // The header in force is the nearest header line above; the footer the nearest footer line below,
    // found once for each run of lines up to it.
    const bool wantsFooter = std::any_of(fields_.begin(), fields_.end(),
                                         [](const FieldDefinition &f) { return f.rowType == LineType::footer; });
    // One list serves all rows and is overwritten for each, so a visitor must copy what it wants
    // to keep.
    QList<QStringView> values(fields_.size());
    int header = -1;
    int footer = -1; // the nearest footer at or below the current line; recomputed once passed
    for (int i = 0; i < count; ++i) {
        const LineType type = line(i).second;
        if (type == LineType::header) {
            header = i;
            continue;
        }
        if (type != LineType::data)
            continue;
        if (wantsFooter && footer < i) {
            footer = i + 1;
            while (footer < count && line(footer).second != LineType::footer)
                ++footer;
            if (footer >= count)
                footer = count; // none below: stays past the end
        }
        for (qsizetype f = 0; f < fields_.size(); ++f) {
            const FieldDefinition &field = fields_[f];
            int source = -1;
            if (field.rowType == LineType::data)
                source = i;
            else if (field.rowType == LineType::header)
                source = header;
            else if (field.rowType == LineType::footer)
                source = footer < count ? footer : -1;
            // Clears the previous row's value, which would otherwise show through when there is no
            // source line or it is too short.
            values[f] = QStringView();
            if (source < 0)
                continue;
            const QStringView text = line(source).first;
            if (field.startCol >= text.size())
                continue;
            // A line that ends inside the field gives what it has: columns 10 to 20 of a
            // 14-character line yield its last 4 characters, trimmed.
            values[f] =
                text.mid(field.startCol, std::min<qsizetype>(field.endCol, text.size()) - field.startCol).trimmed();
        }
        if (!visit(values))
            return;
    }
}

// The values are views into the texts of lines_, so the visitor must not load another report
// during the walk, nor use the views after the lines are replaced.
void ReportReaderController::forEachExtractedRow(
    const std::function<bool(const QList<QStringView> &values)> &visit) const {
    visitRows(
        int(lines_.size()),
        [this](int i) { return std::pair<QStringView, LineType>(lines_[i].text, lines_[i].lineType); }, visit);
}

// updateField can give two fields the same name. They share one column, placed where the name
// first occurs, so there may be fewer names than fields.
QStringList ReportReaderController::extractedColumnNames() const {
    QStringList names;
    for (const FieldDefinition &field : fields_)
        if (!names.contains(field.name))
            names.append(field.name);
    return names;
}

QList<QStringList> ReportReaderController::extractedTableRows() const {
    const QStringList names = extractedColumnNames();
    QList<int> columnOf;
    for (const FieldDefinition &field : fields_)
        columnOf.append(int(names.indexOf(field.name)));
    QList<QStringList> rows;
    forEachExtractedRow([&](const QList<QStringView> &values) {
        QStringList row(names.size());
        for (qsizetype f = 0; f < values.size(); ++f)
            row[columnOf[f]] = values[f].toString();
        // Where fields share a column the last one decides, even with an empty value: fields A, B,
        // A map to columns 0, 1, 0, and the third overwrites the first. toString() above makes the
        // copy that outlives the reused views.
        rows.append(std::move(row));
        return true;
    });
    return rows;
}

// Equals the number of rows extracted, since each data line gives one row, even when its values
// are all empty.
int ReportReaderController::dataLineCount() const {
    return int(std::count_if(lines_.begin(), lines_.end(),
                             [](const ReportLine &line) { return line.lineType == LineType::data; }));
}

std::optional<QString> ReportReaderController::currentFileName() const {
    if (!fromFile_)
        return std::nullopt;
    return fromFile_->mid(fromFile_->lastIndexOf(u'\\') + 1);
}

// Reduces a name to ASCII letters, digits and single underscores: " Net-sales (2x) " becomes
// "Net_sales_2x". An underscore is written just before the next kept character, so none can stand
// at either end. A leading digit gets a prefix, "12" giving "t_12", and a name with nothing to
// keep gives the default.
QString _sanitizePrintReportTableNameToken(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return ReportReaderController::kDefaultTableName;
    QString out;
    bool pendingUnderscore = false;
    for (const QChar c : trimmed) {
        const bool word = isAsciiLetter(c) || isAsciiDigit(c);
        if (!word) {
            pendingUnderscore = true; // runs of other characters and "_" alike become one "_"
            continue;
        }
        if (pendingUnderscore && !out.isEmpty())
            out += u'_';
        pendingUnderscore = false;
        out += c;
    }
    if (out.isEmpty())
        return ReportReaderController::kDefaultTableName;
    if (isAsciiDigit(out.front()))
        out.prepend(QStringLiteral("t_"));
    return out;
}

QString suggestPrintReportTableNameFromFilePath(const QString &path) {
    // Accepts both kinds of path separator; without one, lastIndexOf gives -1 and the whole path
    // is the name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Drops the last extension only, so "a.b.txt" gives "a_b". A dot in first place is no
    // extension: ".daily" keeps its name and becomes "daily".
    if (dot > 0)
        name.truncate(dot);
    return _sanitizePrintReportTableNameToken(name.trimmed());
}

} // namespace kto
