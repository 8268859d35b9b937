/*
 * Turns a JSON document into table headers and text rows, and serves key lookups and previews over
 * the same kind of tree. parseDocument decodes the bytes, walkPaths collects the candidate arrays,
 * the saved path or a fallback picks one, and buildTable fills the result from it. Records pass
 * through flatten, which stores pointers into the JsonValue tree, so that tree must outlive each
 * Flattened and the list from flattenObjectFields. Headers and cells are matched without regard to
 * letter case, and the first spelling met names the column.
 */
#include "importers/json/json_tabular_parser.h"

#include <QSet>
#include <algorithm>

namespace kto {

namespace {

// The root has depth 0 and the test is "greater than", so an array under six keys is still offered
// and one under seven is not.
constexpr int kMaxPathDepth = 6;
// Objects are opened at depths 0 to 6, which gives keys of up to seven parts; a non-empty object
// found at the seventh part stays one field and shows as compact JSON.
constexpr int kMaxFlattenDepth = 6;
constexpr qsizetype kPreviewLimit = 12000;
const QString kRootLabel = QStringLiteral("$ (root)");

QString fromUtf8(const std::string &text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The one key list serves as a stack for the whole walk: each append is undone after the recursive
// call, so a copy taken into out holds exactly the keys down to that array.
void walkPaths(const JsonValue &value, QStringList &keys, int depth, QList<JsonDataPathOption> &out,
               QSet<QString> &labels) {
    if (depth > kMaxPathDepth)
        return;
    if (value.isArray()) {
        if (!value.items.empty()) {
            const QString label = formatJsonPathLabel(keys);
            // Different paths can share a label: a key "a.b" and a key "b" inside "a" both read
            // "$.a.b". Only the first in document order is kept.
            if (!labels.contains(label)) {
                labels.insert(label);
                out.append({label, keys});
            }
        }
        // Elements are not entered, so an array inside a record is never a candidate of its own.
        return;
    }
    if (!value.isObject())
        return;
    for (size_t i = 0; i < value.keys.size(); ++i) {
        keys.append(fromUtf8(value.keys[i]));
        walkPaths(value.items[i], keys, depth + 1, out, labels);
        keys.removeLast();
    }
}

struct Flattened {
    // In order of first appearance; the values belong to the document, not to this struct.
    QList<std::pair<QString, const JsonValue *>> fields;
    QHash<QString, qsizetype> byLowered; // lower-case key -> index of the field stored under it
};

// Joins nested keys with dots, so {"a":{"b":1}} gives the single field "a.b".
void flatten(const JsonValue &object, const QString &prefix, int depth, Flattened &out) {
    for (size_t i = 0; i < object.keys.size(); ++i) {
        const QString own = fromUtf8(object.keys[i]);
        const QString key = prefix.isEmpty() ? own : prefix + QLatin1Char('.') + own;
        const JsonValue &value = object.items[i];
        if (value.isObject() && depth < kMaxFlattenDepth) {
            if (!value.items.empty())
                flatten(value, key, depth + 1, out);
            // Outside the inner test on purpose: an empty object leaves no field, and so no
            // column.
            continue;
        }
        // A null leaves no field either. A key that is null in every record gets no header, and a
        // later null does not replace an earlier value of the same key.
        if (value.isNull())
            continue;
        const QString lowered = key.toLower();
        const auto it = out.byLowered.constFind(lowered);
        if (it == out.byLowered.constEnd()) {
            // The size is read before the append, so it is the index the new field is about to
            // get. Fields are only added, so stored indexes stay valid.
            out.byLowered.insert(lowered, out.fields.size());
            out.fields.append({key, &value});
        } else if (out.fields[*it].first == key) {
            out.fields[*it].second = &value; // the very same key again: the later value wins
        }                                    // another letter case of a stored key: the first keeps its value
    }
}

// Rows of one array, decided by its first element.
void buildTable(const JsonValue &array, int previewMaxRows, JsonTabularParseResult &result) {
    if (array.items.empty())
        return;
    const JsonValue &first = array.items.front();
    // A negative limit counts as 0: the headers are still gathered, but no row is built.
    const qsizetype limit = std::max(0, previewMaxRows);
    if (first.isObject()) {
        QSet<QString> seen;
        QList<Flattened> previewed;
        // Every record is read for its keys, also beyond the limit, so a key that first appears in
        // record 500 has its column in a preview of 50 rows.
        for (const JsonValue &element : array.items) {
            if (!element.isObject())
                continue;
            Flattened flat;
            flatten(element, QString(), 0, flat);
            for (const auto &field : flat.fields) {
                const QString lowered = field.first.toLower();
                if (!seen.contains(lowered)) {
                    seen.insert(lowered);
                    result.headers.append(field.first);
                }
            }
            // Moved only after its keys were read for the headers above.
            if (previewed.size() < limit)
                previewed.append(std::move(flat));
        }
        // A second pass is needed because the headers are complete only after the last record.
        for (const Flattened &flat : previewed) {
            QHash<QString, QString> row;
            for (const QString &header : result.headers) {
                const JsonValue *found = nullptr;
                for (const auto &field : flat.fields)
                    if (field.first == header) {
                        found = field.second;
                        break;
                    }
                if (!found) {
                    // Covers a record that spells the key in another letter case, such as "name"
                    // under the header "Name".
                    const auto it = flat.byLowered.constFind(header.toLower());
                    if (it != flat.byLowered.constEnd())
                        found = flat.fields[*it].second;
                }
                row.insert(header, found ? JsonTabularParser::jsonValueToCellString(*found) : QString());
            }
            result.rows.append(std::move(row));
        }
        return;
    }
    if (first.isArray()) {
        size_t columns = 0;
        // The widest inner array sets the number of columns: [[1,2],[3,4,5]] gives Column_1 to
        // Column_3, and the first row has an empty third cell.
        for (const JsonValue &element : array.items)
            if (element.isArray())
                columns = std::max(columns, element.items.size());
        for (size_t c = 0; c < columns; ++c)
            result.headers.append(QStringLiteral("Column_") + QString::number(c + 1));
        for (const JsonValue &element : array.items) {
            if (result.rows.size() >= limit)
                break;
            if (!element.isArray())
                continue;
            QHash<QString, QString> row;
            for (size_t c = 0; c < columns; ++c)
                row.insert(result.headers[static_cast<qsizetype>(c)],
                           c < element.items.size() ? JsonTabularParser::jsonValueToCellString(element.items[c])
                                                    : QString());
            result.rows.append(std::move(row));
        }
        return;
    }
    // A first element that is neither object nor array makes a one-column table; objects or arrays
    // further on become compact JSON text in it.
    result.headers.append(QStringLiteral("value"));
    for (const JsonValue &element : array.items) {
        if (result.rows.size() >= limit)
            break;
        result.rows.append({{QStringLiteral("value"), JsonTabularParser::jsonValueToCellString(element)}});
    }
}

QString cutForPreview(const QString &text) {
    if (text.size() <= kPreviewLimit)
        return text;
    return text.left(kPreviewLimit) + QStringLiteral("\n\u2026 (truncated)");
}

} // namespace

// Keys are joined without escaping, so a label is for display and cannot be split back into its
// path; lookups use the segments.
QString formatJsonPathLabel(const QStringList &segments) {
    return segments.isEmpty() ? kRootLabel : QStringLiteral("$.") + segments.join(QLatin1Char('.'));
}

QList<JsonDataPathOption> JsonTabularParser::discoverDataPaths(const JsonValue &document) {
    QList<JsonDataPathOption> out;
    QSet<QString> labels;
    QStringList keys;
    walkPaths(document, keys, 0, out, labels);
    std::stable_sort(out.begin(), out.end(), [](const JsonDataPathOption &a, const JsonDataPathOption &b) {
        if (a.segments.isEmpty() != b.segments.isEmpty())
            return a.segments.isEmpty();
        return a.label < b.label;
    });
    return out;
}

JsonTabularParseResult JsonTabularParser::parseDocument(std::string_view utf8, const QStringList &savedRecordsPath,
                                                        int previewMaxRows) {
    JsonTabularParseResult result;
    try {
        JsonValue document;
        try {
            document = parseJsonValue(utf8);
        } catch (const JsonSyntaxError &error) {
            result.error = QStringLiteral("Invalid JSON: ") + QString::fromUtf8(error.what());
            return result;
        }
        QList<JsonDataPathOption> paths = discoverDataPaths(document);
        if (paths.isEmpty()) {
            result.error =
                QStringLiteral("No array found in JSON. Use an array of objects, e.g. [{\"col\": \"val\"}, ...].");
            return result;
        }
        // Points into paths, so its label and segments are used before the list is moved into the
        // result.
        const JsonDataPathOption *selected = nullptr;
        for (const JsonDataPathOption &option : paths)
            if (option.segments == savedRecordsPath) {
                selected = &option;
                break;
            }
        if (!selected) {
            // When the saved path is not found, the first keyed path by label is taken: arrays
            // under "b" and "a" select "$.a". The root is chosen only if no keyed path exists.
            const auto keyed = std::find_if(paths.cbegin(), paths.cend(),
                                            [](const JsonDataPathOption &o) { return !o.segments.isEmpty(); });
            selected = keyed != paths.cend() ? &*keyed : &paths.front();
        }
        result.selectedPathLabel = selected->label;
        const JsonValue *node = resolveNodeAtPath(document, selected->segments);
        result.dataPaths = std::move(paths);
        if (!node || !node->isArray()) {
            result.error = QStringLiteral("Selected path does not point to an array.");
            return result;
        }
        buildTable(*node, previewMaxRows, result);
    } catch (const std::exception &error) {
        // The failure may come after some headers or rows were added, so the result starts afresh
        // and holds nothing but the error.
        result = JsonTabularParseResult();
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

JsonTabularParseResult JsonTabularParser::parseDocument(const QString &text, const QStringList &savedRecordsPath,
                                                        int previewMaxRows) {
    // The view passed on borrows these bytes, so they need a name that lives through the call.
    const QByteArray bytes = text.toUtf8();
    return parseDocument(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), savedRecordsPath,
                         previewMaxRows);
}

// With no segments the answer is the document itself. The returned pointer leads into the document
// and is valid only as long as it is.
const JsonValue *JsonTabularParser::resolveNodeAtPath(const JsonValue &document, const QStringList &segments) {
    const JsonValue *current = &document;
    for (const QString &segment : segments) {
        if (!current->isObject())
            return nullptr;
        current = current->member(segment.toStdString());
        if (!current)
            return nullptr;
    }
    return current;
}

namespace {

std::string_view withoutBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The member by its key, else by its key without the blanks around it: a source key is kept trimmed, while
// a document made from a sheet has keys as its header cells were typed ("Amount ").
const JsonValue *memberByKey(const JsonValue &object, std::string_view key) {
    if (const JsonValue *member = object.memberIgnoringCase(key))
        return member;
    if (!object.isObject())
        return nullptr;
    // Only the stored key is stripped here; the first member that matches in document order wins.
    for (size_t i = 0; i < object.keys.size(); ++i)
        if (jsonKeysEqualIgnoringCase(withoutBlanks(object.keys[i]), key))
            return &object.items[i];
    return nullptr;
}

} // namespace

const JsonValue *JsonTabularParser::valueAtSourceKey(const JsonValue &record, std::string_view key) {
    if (key.empty())
        return nullptr;
    // The whole key goes first, so a member literally named "a.b" wins over "b" inside "a".
    // Flattened headers can come from either form, and both are found this way.
    if (const JsonValue *whole = memberByKey(record, key))
        return whole;
    if (key.find('.') == std::string_view::npos)
        return nullptr;
    // Steps down one level for each part: for "a.b.c" start is 0, then 2, then 4, and the part
    // without a further dot gives the answer.
    const JsonValue *current = &record;
    size_t start = 0;
    for (;;) {
        const size_t dot = key.find('.', start);
        const std::string_view part =
            key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        current = memberByKey(*current, part);
        if (!current)
            return nullptr;
        if (dot == std::string_view::npos)
            return current;
        start = dot + 1;
    }
}

const JsonValue *JsonTabularParser::valueAtSourceKey(const JsonValue &record, const QString &sourceKey) {
    // The trimmed copy is needed only during the lookup; the result points into the record, not
    // into the key.
    const std::string key = sourceKey.trimmed().toStdString();
    return valueAtSourceKey(record, std::string_view(key));
}

std::string JsonTabularParser::cellText(const JsonValue &value) {
    switch (value.kind) {
    case JsonKind::null: return {};
    case JsonKind::boolean: return value.boolean ? "true" : "false";
    case JsonKind::number:
    // A number is given by its stored text, with no trip through double that could round long
    // digits.
    case JsonKind::string: return value.text;
    case JsonKind::array:
    case JsonKind::object: return compactJson(value);
    }
    return {};
}

QString JsonTabularParser::jsonValueToCellString(const JsonValue &value) { return fromUtf8(cellText(value)); }

QString JsonTabularParser::prettyPrintForPreview(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    return prettyPrintBytesForPreview(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString JsonTabularParser::prettyPrintBytesForPreview(std::string_view utf8) {
    // Up to this size the whole document is checked first, so a text that is no JSON shows as written.
    constexpr size_t kWholeDocumentBytes = 4 << 20;
    // Enough bytes for the preview's characters, however many bytes each takes.
    constexpr size_t kPrefixBytes = size_t(kPreviewLimit) * 4 + 16;
    try {
        // The limit is 4,194,304 bytes. A larger document is not parsed as a whole but goes to
        // prettyJsonPrefix with a budget of 12000 * 4 + 16 = 48,016 bytes.
        if (utf8.size() > kWholeDocumentBytes)
            return cutForPreview(fromUtf8(prettyJsonPrefix(utf8, kPrefixBytes)));
        return cutForPreview(fromUtf8(prettyJson(parseJsonValue(utf8))));
    } catch (const JsonSyntaxError &) {
        // Only the first 48,016 bytes are decoded, so a huge text that is no JSON costs little
        // before it is cut.
        return cutForPreview(QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), kPrefixBytes))));
    }
}

QList<std::pair<QString, const JsonValue *>> JsonTabularParser::flattenObjectFields(const JsonValue &object) {
    Flattened flat;
    if (object.isObject())
        flatten(object, QString(), 0, flat);
    return flat.fields;
}

} // namespace kto
