#pragma once

#include "importers/import_config_json.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace kto {

class Connection;
class DuckDbManager;

// The widest table an import makes. The engine lays a row out in one block of 256 KiB, a text column taking 16 bytes
// of it, and some statements over a wider table of text (any LIMIT ... OFFSET, as the viewer pages) end the process
// instead of failing; 16,255 text columns still fit, and this bound leaves room below that.
inline constexpr int kMaxImportColumns = 16000;
// The refusal of a table of `columns` columns past kMaxImportColumns, naming the table; none within it.
std::optional<QString> tooWideImportRefusal(qsizetype columns, const QString &tableName);
// Throws that refusal.
void refuseTooWideImport(qsizetype columns, const QString &tableName);

// Takes the rows of cell texts a source produces, one per configured column (ignored ones included).
class TextRowSink {
public:
    virtual ~TextRowSink() = default;
    virtual void row(const QStringList &cells) = 0;
    // The same with UTF-8 texts (a workbook's cells as read); an empty view is a blank cell.
    virtual void rowUtf8(const QList<QByteArrayView> &cells) = 0;
};

// The one load of text rows into a typed project table, for the sources that give text (workbooks, sheet
// downloads), inside one transaction. Each kept column gets its type (numbers exact where the text allows,
// dates and date-times by their formats or as serial days) from one SQL expression over its texts: the rows go in
// chunks through an appender straight into the new table, the texts that read plainly as their column's type (see
// import_typed_text.h) as typed values and only the others through that expression. With `typesInferred` (no person
// chose the types) a column keeps its inferred type only when every non-blank value of the whole column converts;
// otherwise it stays text, so no value is turned into an empty one. A Numeric column is held in DECIMAL(18, d),
// and in DECIMAL(38, d) from where the reading meets an amount that needs more digits, none lost, in the same read.
// When a guessed column turns to text the rows are loaded once more, so `produce` must give the same rows each time
// it runs. A failure anywhere, or a cancel, rolls the
// whole load back, so an older table of that name stays as it was. `produce` runs inside the transaction and may throw.
// Returns the rows loaded. With chosen types, `unreadValues`, when given, receives how many non-blank texts did not
// convert and were left empty (with inferred types none is). `beforeCommit` runs on the load's connection once the
// typed table is made, inside the same transaction, with the rows loaded.
qint64 loadTextRowsToDuckDb(DuckDbManager &manager, const QString &tableName, const ImportColumnLists &columns,
                            const std::function<void(TextRowSink &, const std::atomic<bool> &cancelled)> &produce,
                            bool date1904 = false, bool typesInferred = false, qint64 *unreadValues = nullptr,
                            const std::function<void(Connection &, qint64 rows)> &beforeCommit = {});

// Blank as an import trims a cell: ASCII white space read from the bytes, any other text through QString's rule.
bool isBlankImportText(QByteArrayView utf8);

// The SQL expression that types one staged text column by its type key ("numeric", "date", "datetime",
// anything else text). Numbers in a date column are serial days of the workbook's date system.
// A Numeric column is read into DECIMAL(`precision`, d), 18 or 38 (see duckDbStringColumnToDecimalExpr).
QString importCastExprForType(const QString &source, const QString &typeKey, const QString &dateFormatId,
                              const QString &dateTimeFormatId, int decimals, bool date1904 = false, int precision = 18);

} // namespace kto
