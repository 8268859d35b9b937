#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QRegularExpression;

namespace kto {

// The kind of a report line. Every line starts unknown; only line filters give it another kind.
enum class LineType { unknown, header, data, footer };
// "unknown", "header", "data", "footer" (screens show it upper-cased).
QString lineTypeName(LineType type);

// The test of a line filter. The filter dialogs offer the first five; the others come only from JSON.
enum class MatchType { exact, blank, notBlank, numeric, text, contains, startsWith, endsWith, regex };

struct ReportLine {
    int index = 0;
    QString text; // without its line feed; a carriage return before it stays
    LineType lineType = LineType::unknown;
};

// One rule that tags lines; replaced as a whole on an edit. Columns count from 0.
class LineFilter {
public:
    LineFilter() = default;
    LineFilter(LineType lineType, int position, QString literal, MatchType matchType);

    LineType lineType = LineType::data;
    int position = 0;
    // The text looked for (the pattern for regex); for blank, notBlank, numeric and text only its length
    // counts, as the width of the tested slice.
    QString literal;
    MatchType matchType = MatchType::exact;

    bool matches(QStringView lineText) const;
    bool operator==(const LineFilter &other) const {
        return lineType == other.lineType && position == other.position && literal == other.literal &&
               matchType == other.matchType;
    }

private:
    // Compiled once per filter: a regex test runs on every line of a long report.
    std::shared_ptr<const QRegularExpression> regex_;
};

namespace print_report {

// One field of a print report definition: the half-open column slice [startCol, endCol) of the lines of
// one kind. Not the Define Field task's record of the same name.
struct FieldDefinition {
    QString name;
    int startCol = 0;
    int endCol = 0;
    LineType rowType = LineType::data;
    QString fieldType = QStringLiteral("String"); // "String", "Number", "Date", "DateTime", "Boolean"
    std::optional<QString> dateFormatId;
    std::optional<QString> dateTimeFormatId;
    std::optional<int> decimals; // 0..8, only for "Number"

    bool operator==(const FieldDefinition &other) const = default;
};

} // namespace print_report

// The one state object of a print report definition: the report's lines, the filters that tag them, the
// fields cut from tagged lines and the rows that result. Panes read it and change it only through its
// operations; `changed` is emitted after each change (sometimes twice).
class ReportReaderController : public QObject {
    Q_OBJECT
public:
    using FieldDefinition = print_report::FieldDefinition;
    static inline const QString kDefaultTableName = QStringLiteral("i_Report");

    explicit ReportReaderController(QObject *parent = nullptr);

    const QList<ReportLine> &lines() const { return lines_; }
    const QList<FieldDefinition> &fields() const { return fields_; }
    const QList<LineFilter> &filters() const { return filters_; }
    const QList<int> &selectedLineIndices() const { return selection_; }
    bool isLineSelected(int index) const { return selectionSet_.contains(index); }
    const std::optional<QString> &fromFile() const { return fromFile_; }
    const QString &tableName() const { return tableName_; }
    std::optional<int> hoveredFieldIndex() const { return hovered_; }

    // Splits at every line feed (nothing else removed); maxLines > 0 keeps that many lines. The filters
    // and fields stay, so the current definition tags and cuts the new text at once.
    void loadReportFromText(const QString &text, const std::optional<QString> &fromFile,
                            std::optional<int> maxLines = std::nullopt);

    // Tags the untagged lines: the first filter in list order that matches a line gives it its kind.
    void applyFilters();
    // Each change of the filter list classifies every line afresh, so a line's kind always comes from the
    // first filter of the current list that matches it.
    void addFilter(const LineFilter &filter);
    void updateFilter(int index, const LineFilter &filter);
    // Also removes the fields of the removed filter's kind when no filter of that kind remains.
    void removeFilter(int index);
    void clearFilters();

    // A field of an existing name replaces it in place. Negative columns are raised to 0 and an end
    // before the start is raised to the start.
    void createField(const QString &name, int startCol, int endCol, LineType rowType, const QString &fieldType,
                     const std::optional<QString> &dateFormatId = std::nullopt,
                     const std::optional<QString> &dateTimeFormatId = std::nullopt,
                     std::optional<int> decimals = std::nullopt);
    // Keeps the old row type; the name is not checked against the other fields.
    void updateField(int index, const QString &name, int startCol, int endCol, const QString &fieldType,
                     const std::optional<QString> &dateFormatId = std::nullopt,
                     const std::optional<QString> &dateTimeFormatId = std::nullopt,
                     std::optional<int> decimals = std::nullopt);
    void deleteField(int index);
    void clearFields();

    void setTableName(const QString &name);
    void setHoveredField(std::optional<int> index);
    void toggleLineSelection(int index, bool extendRange);

    // The distinct field names in the place each name first takes; the columns of extractedTableRows.
    QStringList extractedColumnNames() const;
    // One row per data line, aligned with extractedColumnNames (a repeated name holds the later field's value).
    QList<QStringList> extractedTableRows() const;
    // The same rows, one value per field of `fields` in its order, without copying the texts; for loads.
    // `visit` returns false to stop.
    void forEachExtractedRow(const std::function<bool(const QList<QStringView> &values)> &visit) const;
    // The kind the first matching filter gives a line of this text; unknown when none matches.
    LineType classifyLine(QStringView text) const;
    int dataLineCount() const;
    // The part of fromFile after its last backslash (all of it without one); none without fromFile.
    std::optional<QString> currentFileName() const;

signals:
    void changed();

private:
    void classifyFromScratch();
    // The extraction over any list of lines: `line(i)` gives the text and kind of line i of `count`.
    template <typename LineAt>
    void visitRows(int count, const LineAt &line,
                   const std::function<bool(const QList<QStringView> &values)> &visit) const;
    static FieldDefinition makeField(const QString &name, int startCol, int endCol, LineType rowType,
                                     const QString &fieldType, const std::optional<QString> &dateFormatId,
                                     const std::optional<QString> &dateTimeFormatId, std::optional<int> decimals);

    QList<ReportLine> lines_;
    QList<FieldDefinition> fields_;
    QList<LineFilter> filters_;
    QList<int> selection_;
    QSet<int> selectionSet_;
    std::optional<QString> fromFile_;
    QString tableName_ = kDefaultTableName;
    std::optional<int> hovered_;
};

// A table name made from a file path: the last component without its extension, cleaned to letters,
// digits and single "_" ("Sales 2024-Q1.txt" gives Sales_2024_Q1, "2024 report.pdf" t_2024_report).
QString suggestPrintReportTableNameFromFilePath(const QString &path);
QString _sanitizePrintReportTableNameToken(const QString &name);

// "String", "Number", "Date", "DateTime", "Boolean" with its decimals: 0..8 for Number (2 when none),
// none for the others.
std::optional<int> printReportFieldDecimals(const QString &fieldType, std::optional<int> decimals);

} // namespace kto
