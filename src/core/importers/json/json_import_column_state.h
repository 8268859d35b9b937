#pragma once

#include "importers/import_column_model.h"
#include "model/task/acl_field.h"
#include "text/text_date_format.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// The per-column type choice of the JSON and REST API import screens.
enum class JsonPreviewColumnType { stringType, numeric, date, dateTime, ignore };

QString label(JsonPreviewColumnType type);   // "String", "Numeric", "Date", "DateTime", "Ignore"
QString typeKey(JsonPreviewColumnType type); // "string", "numeric", "date", "datetime", "ignore"
// "numeric", "date", "datetime", "ignore"; any other key is text.
JsonPreviewColumnType jsonPreviewColumnTypeFromKey(const QString &key);
constexpr JsonPreviewColumnType kJsonPreviewColumnTypes[] = {
    JsonPreviewColumnType::stringType, JsonPreviewColumnType::numeric, JsonPreviewColumnType::date,
    JsonPreviewColumnType::dateTime, JsonPreviewColumnType::ignore};

// The column choices behind the import mapping pane: the parser's column keys and preview records, and
// per column an ImportColumn whose flags protect a user's (or a saved configuration's) choice from the
// next guess. Guesses look only at the preview records, at most 80 samples a column. Settings follow the
// column position, not its key. An index beyond the lists reads as String with guessed formats and
// 2 decimals; a change beyond them is ignored.
class JsonImportColumnState {
public:
    // The file wizard shows a format only for a column of its type (else the guess from the samples) and
    // offers six date-time formats; the REST page shows the held entry whatever the type, else the default.
    enum class FormatRule { followType, heldEntry };
    explicit JsonImportColumnState(FormatRule rule = FormatRule::followType) : rule_(rule) {}

    const QStringList &columnKeys() const { return keys_; }
    const QList<ImportColumn> &columns() const { return columns_; }

    // After every successful parse result: guesses the types and formats of entries not flagged.
    void syncColumnTypes(const QStringList &keys, const QList<QHash<QString, QString>> &previewRecords);
    // Once, after the saved configuration's file was parsed: every entry from the configuration.
    void applyColumnTypesFromConfig(const ImportColumnLists &lists);
    // The REST page's restore before any data: the stored source keys without rows, every entry from the
    // configuration and every stored format flagged, so the first fetch of as many columns keeps them.
    void restoreBeforeData(const QStringList &sourceKeys, const ImportColumnLists &lists);
    // A failed parse or fetch: no keys and no rows; the column choices stay for the next result.
    void clearPreview();

    void onColumnTypeChanged(qsizetype index, JsonPreviewColumnType type);
    void onDateFormatChanged(qsizetype index, TextDateFormat format);
    void onDateTimeFormatChanged(qsizetype index, TextDateTimeFormat format);
    void onDecimalsChanged(qsizetype index, int decimals);

    JsonPreviewColumnType columnType(qsizetype index) const;
    TextDateFormat resolvedDateFormat(qsizetype index) const;
    TextDateTimeFormat resolvedDateTimeFormat(qsizetype index) const;
    int resolvedDecimals(qsizetype index) const;
    QStringList resolvedColumnNames() const;

    // For each preview record its texts in column-key order ("" for a missing key).
    QList<QStringList> previewDataRows() const;
    // Column i's trimmed, non-blank preview texts, at most 80.
    QStringList columnSamples(qsizetype index) const;

    // The per-column lists of a configuration built from these choices (decimals explicit), and the
    // source keys as found.
    ImportColumnLists columnListsForConfig() const;
    QStringList sourceKeysForConfig() const { return keys_; }
    // The Import Data task's output fields: ignored columns stay, typed "Ignore".
    static QList<AclField> aclFieldsForConfig(const ImportColumnLists &lists);

private:
    void syncFormats(const QList<ImportColumn> &old);

    QStringList keys_;
    QList<QHash<QString, QString>> records_;
    QList<ImportColumn> columns_;
    FormatRule rule_;
};

} // namespace kto
