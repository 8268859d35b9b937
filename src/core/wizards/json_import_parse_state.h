#pragma once

#include "importers/json/json_import_column_state.h"
#include "importers/json/json_tabular_parser.h"

#include <optional>

namespace kto {

// What the JSON file and REST API import pages hold of their last parse: the record paths offered, the
// chosen one, the parser's message and the column choices behind the mapping pane.
class JsonImportParseState {
public:
    explicit JsonImportParseState(JsonImportColumnState::FormatRule rule) : columns_(rule) {}

    // A parse result: on success the offered path that the parser chose becomes the records path, the
    // columns are synchronised and true is returned; on a failure the keys and rows go, the records path
    // and the column choices stay.
    bool apply(const JsonTabularParseResult &result);
    // A failed read or fetch: no paths, keys or rows.
    void clear();

    const QList<JsonDataPathOption> &pathOptions() const { return pathOptions_; }
    const QStringList &recordsPath() const { return recordsPath_; }
    void setRecordsPath(const QStringList &segments) { recordsPath_ = segments; }
    // The offered path whose label is the records path's, else the first; -1 without paths.
    int selectedPathIndex() const;
    const std::optional<QString> &parseError() const { return parseError_; }
    void clearParseError() { parseError_.reset(); }

    JsonImportColumnState &columns() { return columns_; }
    const JsonImportColumnState &columns() const { return columns_; }
    bool hasPreviewRows() const { return !columns_.previewDataRows().isEmpty(); }

    // Shared refusals of the primary button.
    static bool allColumnsIgnored(const ImportColumnLists &lists);
    static QString allIgnoredMessage();

private:
    QList<JsonDataPathOption> pathOptions_;
    QStringList recordsPath_;
    std::optional<QString> parseError_;
    JsonImportColumnState columns_;
};

// One table-name token: runs of characters other than ASCII letters, digits and "_" become "_", no "_" at
// either end, "t_" before a leading digit; the fallback (or "") when nothing is left.
QString sanitizeJsonImportTableNameToken(const QString &text, bool allowEmptyFallback = true,
                                         const QString &fallback = QStringLiteral("imported_json"));
// The base, and when the segments give a suffix, "_" and the segments' tokens joined by "_" (`rootSuffix`
// for the root); the file wizard also keeps the base alone when the suffix repeats it.
QString joinTableNameSuffix(const QString &base, const QStringList &segments, const QString &rootSuffix,
                            bool baseWhenEqual);

} // namespace kto
