#pragma once

#include "importers/json/json_document.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kto {

// One place in a document that holds a non-empty array of records.
struct JsonDataPathOption {
    QString label;        // "$ (root)", or "$." and the keys joined by "."
    QStringList segments; // the keys from the root; empty for the root
    bool operator==(const JsonDataPathOption &) const = default;
};

struct JsonTabularParseResult {
    QList<JsonDataPathOption> dataPaths;
    QString selectedPathLabel = QStringLiteral("$ (root)");
    QStringList headers;
    QList<QHash<QString, QString>> rows; // every row holds every header
    std::optional<QString> error;

    bool hasError() const { return error && !error->isEmpty(); }
};

// Turns an arbitrary JSON document into a table: the candidate record paths, the chosen one's headers
// and text rows. Pure computation on decoded values.
class JsonTabularParser {
public:
    // Never throws: every failure becomes the result's error.
    static JsonTabularParseResult parseDocument(std::string_view utf8, const QStringList &savedRecordsPath,
                                                int previewMaxRows = 50);
    static JsonTabularParseResult parseDocument(const QString &text, const QStringList &savedRecordsPath,
                                                int previewMaxRows = 50);
    // Non-empty arrays at most six keys below the root, never inside arrays; the root first, then by label.
    static QList<JsonDataPathOption> discoverDataPaths(const JsonValue &document);
    // Null when a key on the way is missing or a value on the way is no object.
    static const JsonValue *resolveNodeAtPath(const JsonValue &document, const QStringList &segments);
    // A member by the whole (trimmed) key, else by its "."-separated levels; each lookup exact first, then
    // without regard to letter case, then of a key with blanks around it ("Amount " for "Amount").
    static const JsonValue *valueAtSourceKey(const JsonValue &record, const QString &sourceKey);
    static const JsonValue *valueAtSourceKey(const JsonValue &record, std::string_view trimmedKey);
    // Null as "", a text unchanged, a number as written, true/false, an object or array as compact JSON.
    static QString jsonValueToCellString(const JsonValue &value);
    static std::string cellText(const JsonValue &value);
    // Re-indented by two spaces and cut after 12,000 characters; a text that is no JSON stays as it is.
    static QString prettyPrintForPreview(const QString &text);
    // The same of UTF-8 bytes; a large document is re-indented only as far as the preview shows.
    static QString prettyPrintBytesForPreview(std::string_view utf8);
    // The object's members by flattened key ("a.b.c"), through at most seven levels of keys; empty objects
    // and nulls give nothing; a key differing from an earlier one only in letter case is dropped.
    static QList<std::pair<QString, const JsonValue *>> flattenObjectFields(const JsonValue &object);
};

QString formatJsonPathLabel(const QStringList &segments);

} // namespace kto
