/*
 * Converts a report definition held by a controller to JSON and back. Writing gathers the fields
 * by kind of line, gives each kind one test and dumps the document; the stored form is made by
 * parsing that text again and dropping keys. Loading decodes strictly, settles the source path and
 * report text, then sets the table name and rebuilds filters before fields. The model counts
 * columns from 0 with an exclusive end, while the JSON holds a column from 1 and a width, so the
 * two directions must convert as exact opposites.
 */
#include "importers/print_report/print_report_json.h"

#include "text/json.h"

#include <stdexcept>

namespace kto {

namespace {

using FieldDefinition = print_report::FieldDefinition;

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Ties a kind of line to its record name. Writer and reader share the one table below, so a name
// changed there changes in both directions.
struct RecordKind {
    LineType type;
    const char *name;
};
// The order records are written in.
constexpr RecordKind kRecordKinds[] = {
    {LineType::data, "Detail"}, {LineType::header, "Header1"}, {LineType::footer, "Footer1"}};

// The comparison is exact, case included. A name outside the table gives none, and the loader
// skips such a record instead of failing.
std::optional<LineType> recordKindOf(const QString &name) {
    for (const RecordKind &kind : kRecordKinds)
        if (name == QLatin1String(kind.name))
            return kind.type;
    return std::nullopt;
}

// For these tests the length of the literal carries the tested width. The writer stores that
// length as "width", and filterFromMatch pads or cuts the literal back to it.
bool writesWidth(MatchType type) {
    return type == MatchType::blank || type == MatchType::notBlank || type == MatchType::numeric ||
           type == MatchType::text;
}

// printReportMatchTypeFromJson reads these names in any case, and takes the first four without
// their "At" as well.
QString matchTypeToJson(MatchType type) {
    switch (type) {
    case MatchType::blank: return QStringLiteral("blankAt");
    case MatchType::notBlank: return QStringLiteral("notBlankAt");
    case MatchType::numeric: return QStringLiteral("numericAt");
    case MatchType::text: return QStringLiteral("textAt");
    default: return QStringLiteral("literalAt");
    }
}

// The test a record stores: the first filter of its kind, else the default of the kind.
LineFilter recordTest(const ReportReaderController &controller, LineType kind, const FieldDefinition &firstField) {
    for (const LineFilter &filter : controller.filters())
        if (filter.lineType == kind)
            return filter;
    switch (kind) {
    case LineType::header: return {kind, firstField.startCol, QStringLiteral("Product Class:"), MatchType::exact};
    case LineType::footer: return {kind, firstField.startCol, QStringLiteral("Class Totals:"), MatchType::exact};
    // The default data test expects a point in the last column of the first field: a field over
    // columns 10 to 19 (endCol 20) is tested at 19, which the JSON shows as column 20.
    default: return {kind, firstField.endCol - 1, QStringLiteral("."), MatchType::exact};
    }
}

Json matchObject(const LineFilter &filter) {
    Json match = Json::object();
    match["type"] = toStd(matchTypeToJson(filter.matchType));
    // A fixed value: filterFromMatch does not read the row back.
    match["row"] = 1;
    match["col"] = filter.position + 1;
    match["literal"] = toStd(filter.literal);
    // An empty literal is written with width 1, so it reads back as a single space.
    if (writesWidth(filter.matchType))
        match["width"] = std::max<qsizetype>(filter.literal.size(), 1);
    return match;
}

// A field with startCol 4 and endCol 12 is written as column 5 with width 8.
Json fieldObject(const FieldDefinition &field) {
    Json object = Json::object();
    object["name"] = toStd(field.name);
    object["dataType"] = toStd(printReportFieldTypeToJson(field.fieldType));
    object["location"] = Json{{"row", 1}, {"col", field.startCol + 1}};
    object["width"] = field.endCol - field.startCol;
    // The key is written for each type, with 0 where the type has no decimals; the loader looks at
    // it for Number fields only.
    object["decimals"] = printReportFieldDecimals(field.fieldType, field.decimals).value_or(0);
    // A format is stored only with its own type, so one left on a field that has since become a
    // Number is not written.
    if (field.fieldType == QLatin1String("Date") && field.dateFormatId && !field.dateFormatId->isEmpty())
        object["dateFormat"] = toStd(*field.dateFormatId);
    if (field.fieldType == QLatin1String("DateTime") && field.dateTimeFormatId && !field.dateTimeFormatId->isEmpty())
        object["dateTimeFormat"] = toStd(*field.dateTimeFormatId);
    return object;
}

Json fullDocument(const ReportReaderController &controller) {
    Json document = Json::object();
    Json import = Json::object();
    // The path is copied before its backslashes are replaced, so the controller keeps its own
    // spelling. The default name gives the document a source path, which the loader requires.
    const QString from =
        controller.fromFile() ? QString(*controller.fromFile()).replace(u'\\', u'/') : QStringLiteral("Report.txt");
    import["fromFile"] = toStd(from);
    import["toTable"] = toStd(controller.tableName());
    import["toFil"] = toStd(QStringLiteral("C:/ACL/") + controller.tableName() + QStringLiteral(".FIL"));
    document["import"] = std::move(import);
    Json records = Json::array();
    for (const RecordKind &kind : kRecordKinds) {
        Json fields = Json::array();
        // The first field of the kind decides whether a record is written at all and where its
        // default test lies.
        const FieldDefinition *first = nullptr;
        for (const FieldDefinition &field : controller.fields())
            if (field.rowType == kind.type) {
                if (!first)
                    first = &field;
                fields.push_back(fieldObject(field));
            }
        // A kind without fields gets no record, so a filter set for it is not written either.
        if (!first)
            continue;
        Json record = Json::object();
        record["name"] = kind.name;
        record["match"] = matchObject(recordTest(controller, kind.type, *first));
        record["fields"] = std::move(fields);
        records.push_back(std::move(record));
    }
    document["recordTypes"] = std::move(records);
    return document;
}

QString encode(const Json &document) { return fromStd(document.dump(2)); }

// Strict readers: a missing key gives the fallback, a value of another JSON type fails.
const Json *member(const Json &object, const char *key) {
    // A JSON null counts as a missing key. The pointer leads into the document, which must outlive
    // it.
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A text under "col", for example, is reported as: Expected a number for "col" in print report
// JSON, found string.
[[noreturn]] void wrongType(const char *key, const char *expected, const Json &value) {
    fail(QStringLiteral("Expected %1 for \"%2\" in print report JSON, found %3")
             .arg(QLatin1String(expected), QLatin1String(key), QLatin1String(value.type_name())));
}

// None means the key is missing or null; an empty text comes back as an empty value, so a caller
// to whom both are the same must check for both.
std::optional<QString> textMember(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text", *value);
    return fromStd(value->get<std::string>());
}

qint64 intMember(const Json &object, const char *key, qint64 fallback) {
    const Json *value = member(object, key);
    if (!value)
        return fallback;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float())
        return static_cast<qint64>(value->get<double>()); // toward zero
    wrongType(key, "a number", *value);
}

// Null leaves the choice to the caller: the loader fails without "import" but takes column 1
// without "location".
const Json *objectMember(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (value && !value->is_object())
        wrongType(key, "an object", *value);
    return value;
}

const Json *arrayMember(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (value && !value->is_array())
        wrongType(key, "an array", *value);
    return value;
}

// For elements of an array, which have no key of their own; the message names the key of the array
// instead.
const Json &requireObject(const Json &value, const char *what) {
    if (!value.is_object())
        wrongType(what, "an object", value);
    return value;
}

// Columns below 1 are taken as column 1; the model needs columns of 0 or more.
int columnIndex(qint64 oneBased) { return int(std::clamp<qint64>(oneBased - 1, 0, 1'000'000)); }

LineFilter filterFromMatch(const Json *match, LineType kind) {
    // A record without a match still gets a test: a point in the first column.
    if (!match)
        return {kind, 0, QStringLiteral("."), MatchType::exact};
    const Json &object = requireObject(*match, "match");
    // "matchType" wins over "type", the key the writer uses. Both are read in either case, so a
    // "type" that is not a text fails even beside a good "matchType".
    const QString typeText = textMember(object, "matchType").value_or(textMember(object, "type").value_or(QString()));
    const MatchType type = printReportMatchTypeFromJson(typeText);
    QString literal = textMember(object, "literal").value_or(QStringLiteral("."));
    if (writesWidth(type)) {
        const qint64 width = intMember(object, "width", 0);
        // Width 4 turns "AB" into "AB" and two spaces, and width 1 cuts it to "A". A missing, zero
        // or negative width leaves the literal as it is. The upper limit bounds the padding a
        // document can ask for.
        if (width > 0)
            literal = literal.leftJustified(int(std::min<qint64>(width, 100'000)), u' ', true);
    }
    return {kind, columnIndex(intMember(object, "col", 1)), literal, type};
}

Json decodeObject(const QString &json) {
    Json document;
    try {
        document = Json::parse(toStd(json));
    } catch (const Json::parse_error &error) {
        // The JSON library's exceptions do not derive from std::runtime_error, so the parse error
        // is turned into the type callers are promised.
        fail(QString::fromUtf8(error.what()));
    }
    if (!document.is_object())
        fail(QStringLiteral("Expected a JSON object"));
    return document;
}

} // namespace

MatchType printReportMatchTypeFromJson(const QString &value) {
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("blank") || v == QLatin1String("blankat"))
        return MatchType::blank;
    if (v == QLatin1String("notblank") || v == QLatin1String("notblankat"))
        return MatchType::notBlank;
    if (v == QLatin1String("numeric") || v == QLatin1String("numericat"))
        return MatchType::numeric;
    if (v == QLatin1String("text") || v == QLatin1String("textat"))
        return MatchType::text;
    if (v == QLatin1String("contains"))
        return MatchType::contains;
    if (v == QLatin1String("startswith"))
        return MatchType::startsWith;
    if (v == QLatin1String("endswith"))
        return MatchType::endsWith;
    if (v == QLatin1String("regex"))
        return MatchType::regex;
    return MatchType::exact;
}

// Only case is ignored. Surrounding spaces are not trimmed here, unlike in the match type, so "
// date" reads as "String".
QString printReportFieldTypeFromJson(const QString &dataType) {
    const QString v = dataType.toLower();
    if (v == QLatin1String("number"))
        return QStringLiteral("Number");
    if (v == QLatin1String("date"))
        return QStringLiteral("Date");
    if (v == QLatin1String("datetime"))
        return QStringLiteral("DateTime");
    if (v == QLatin1String("boolean"))
        return QStringLiteral("Boolean");
    return QStringLiteral("String");
}

// Expects the model's own spelling, as printReportFieldTypeFromJson returns it; "number" in lower
// case would be written as "string".
QString printReportFieldTypeToJson(const QString &fieldType) {
    if (fieldType == QLatin1String("Number") || fieldType == QLatin1String("Date") ||
        fieldType == QLatin1String("DateTime") || fieldType == QLatin1String("Boolean"))
        return fieldType.toLower();
    return QStringLiteral("string");
}

QString generatePrintReportJson(const ReportReaderController &controller) { return encode(fullDocument(controller)); }

QString generatePrintReportJsonForConfig(const ReportReaderController &controller) {
    return printReportJsonForConfigPersist(generatePrintReportJson(controller));
}

QString printReportJsonForConfigPersist(const QString &json) {
    Json document = parseJson(json);
    if (!document.is_object())
        return json;
    document.erase("formatVersion");
    document.erase("sourceType");
    // Erasing a key from a JSON value that is not an object throws, so the type is checked first.
    // A key that is absent is simply ignored.
    if (auto it = document.find("import"); it != document.end() && it->is_object())
        it->erase("toFil");
    return encode(document);
}

// The controller stays untouched until the document is parsed and the source path known. Records
// are checked only as they are read, so a wrong type in one throws after the older filters and
// fields are gone.
void loadPrintReportFromJson(ReportReaderController &controller, const QString &json,
                             const PrintReportSourceReader &readSource, const std::optional<QString> &filePathOverride,
                             std::optional<int> maxPreviewLines, const std::optional<QString> &tableName) {
    const Json document = decodeObject(json);
    if (!document.contains("import"))
        fail(QStringLiteral("Expected an \"import\" object in JSON"));
    const Json *import = objectMember(document, "import");
    // Reached for "import": null, which the check for the key lets through.
    if (!import)
        fail(QStringLiteral("Expected an \"import\" object in JSON"));
    const bool overridden = filePathOverride && !filePathOverride->trimmed().isEmpty();
    // With an override the stored path is not read at all, so it may be missing or of another
    // type.
    const QString path = overridden ? filePathOverride->trimmed() : textMember(*import, "fromFile").value_or(QString());
    if (path.isEmpty())
        fail(QStringLiteral("import.fromFile is required"));

    const auto slashed = [](QString p) { return p.replace(u'\\', u'/'); };
    const bool keepLines = !overridden && !controller.lines().isEmpty() && controller.fromFile() &&
                           slashed(*controller.fromFile()) == slashed(path);
    // The source is read before the controller is called, so a failing reader leaves the lines
    // shown so far in place.
    if (!keepLines)
        controller.loadReportFromText(readSource(path, maxPreviewLines), path, maxPreviewLines);

    const QString given = tableName ? tableName->trimmed() : QString();
    const QString stored = textMember(*import, "toTable").value_or(QString()).trimmed();
    // The caller's name comes first, then the stored one, then one suggested from the path; a name
    // of spaces only counts as not given.
    controller.setTableName(!given.isEmpty()    ? given
                            : !stored.isEmpty() ? stored
                                                : suggestPrintReportTableNameFromFilePath(path));
    // Cleared before the records are looked at, so a document without "recordTypes" leaves a
    // definition with no filters and no fields.
    controller.clearFilters();
    controller.clearFields();

    const Json *records = arrayMember(document, "recordTypes");
    if (!records)
        return;
    // Header and footer tests come first, so they take precedence over the data test.
    for (const bool detailPass : {false, true})
        for (const Json &record : *records) {
            const Json &object = requireObject(record, "recordTypes");
            const std::optional<LineType> kind = recordKindOf(textMember(object, "name").value_or(QString()));
            // The first pass skips "Detail" records and the second skips all others, whatever
            // their order in the document.
            if (!kind || (*kind == LineType::data) != detailPass)
                continue;
            // A record adds its test even when it has no fields.
            controller.addFilter(filterFromMatch(objectMember(object, "match"), *kind));
        }
    // Fields are created in a pass of their own, so they keep the document's order and not the
    // order of the tests.
    for (const Json &record : *records) {
        const Json &object = requireObject(record, "recordTypes");
        const std::optional<LineType> kind = recordKindOf(textMember(object, "name").value_or(QString()));
        const Json *fields = arrayMember(object, "fields");
        if (!kind || !fields)
            continue;
        for (const Json &entry : *fields) {
            const Json &field = requireObject(entry, "fields");
            const QString name = textMember(field, "name").value_or(QString());
            if (name.isEmpty())
                continue;
            const QString type = printReportFieldTypeFromJson(textMember(field, "dataType").value_or(QString()));
            const Json *location = objectMember(field, "location");
            const int start = columnIndex(location ? intMember(*location, "col", 1) : 1);
            // A missing width is 1 and a negative one 0, which gives an empty range. With start
            // and width both held to 1,000,000, their sum fits an int.
            const qint64 width = std::clamp<qint64>(intMember(field, "width", 1), 0, 1'000'000);
            std::optional<int> decimals;
            // A Number without decimals gets 2, and 12 is held to 8; other types get none.
            if (type == QLatin1String("Number"))
                decimals = int(std::clamp<qint64>(intMember(field, "decimals", 2), 0, 8));
            // The end is exclusive: column 5 with width 8 gives 4 to 12, the reverse of
            // fieldObject. Both formats are passed on whatever the type.
            controller.createField(name, start, start + int(width), *kind, type, textMember(field, "dateFormat"),
                                   textMember(field, "dateTimeFormat"), decimals);
        }
    }
}

} // namespace kto
