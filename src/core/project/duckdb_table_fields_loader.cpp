#include "project/duckdb_table_fields_loader.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QRegularExpression>

#include <functional>

namespace kto {

namespace {

// Closes the database on every way out when this attempt opened it.
class OpenedHere {
public:
    OpenedHere(DuckDbManager &manager, const QString &path) : manager_(manager), opened_(manager.ensureOpen(path)) {}
    ~OpenedHere() {
        if (opened_)
            manager_.closeProject();
    }

private:
    DuckDbManager &manager_;
    bool opened_;
};

// The column name and type of a result row, looked up by lower-cased column name (DESCRIBE's
// column_name/column_type or name/type, information_schema's column_name/data_type); a row where
// either is missing gives them by position instead.
std::optional<AclField> fieldOfRow(const ResultRow &row, const QStringList &nameKeys, const QStringList &typeKeys) {
    QVariant name, type;
    for (int i = 0; i < row.size(); ++i) {
        const QString key = row.names().at(i).toLower();
        if (nameKeys.contains(key))
            name = row.values().at(i);
        else if (typeKeys.contains(key))
            type = row.values().at(i);
    }
    if ((!name.isValid() || !type.isValid()) && row.size() >= 2) {
        name = row.values().at(0);
        type = row.values().at(1);
    }
    if (name.isNull() || type.isNull())
        return std::nullopt;
    return DuckDbTableFieldsLoader::convertDuckDbTypeToAclField(name.toString(), type.toString());
}

FieldList fieldsOf(const ResultRows &rows, const QStringList &nameKeys, const QStringList &typeKeys) {
    FieldList fields;
    for (const ResultRow &row : rows)
        if (std::optional<AclField> field = fieldOfRow(row, nameKeys, typeKeys))
            fields.append(*field);
    return fields;
}

} // namespace

AclField DuckDbTableFieldsLoader::convertDuckDbTypeToAclField(const QString &columnName, const QString &duckDbType) {
    const QString type = duckDbType.toUpper();
    auto field = [&](const char *category, qint64 length, std::optional<int> decimals = std::nullopt) {
        return AclField(columnName, normalizeAclFieldCategory(QString::fromLatin1(category)), 1, length, decimals);
    };
    auto is = [&](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&](const char *name) { return type == QLatin1String(name); });
    };
    // Nested values (lists, arrays, structs, maps, unions) are shown as their text, whatever they hold.
    static const QRegularExpression nested(QStringLiteral("\\[\\d*\\]$|^(STRUCT|MAP|UNION)\\s*\\("));
    if (nested.match(type.trimmed()).hasMatch())
        return field("Character", 255);
    if (type.contains(QLatin1String("DECIMAL")) || type.contains(QLatin1String("NUMERIC"))) {
        static const QRegularExpression decimal(QStringLiteral("DECIMAL\\((\\d+),(\\d+)\\)|NUMERIC\\((\\d+),(\\d+)\\)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = decimal.match(type);
        if (!match.hasMatch())
            return field("Numeric", 18, 2);
        const bool first = !match.captured(1).isEmpty();
        bool lengthRead = false, scaleRead = false;
        const qint64 length = match.captured(first ? 1 : 3).toLongLong(&lengthRead);
        const int scale = match.captured(first ? 2 : 4).toInt(&scaleRead);
        return field("Numeric", lengthRead ? length : 10, scaleRead ? scale : 0);
    }
    // Integers of every width and sign are numbers; the length holds the widest value.
    if (type.contains(QLatin1String("INTEGER")) || is({"INT", "TINYINT", "SMALLINT", "UTINYINT", "USMALLINT"}))
        return field("Numeric", 10);
    if (is({"BIGINT"}))
        return field("Numeric", 18);
    if (is({"UBIGINT"}))
        return field("Numeric", 20);
    if (is({"HUGEINT", "UHUGEINT"}))
        return field("Numeric", 39);
    if (is({"DOUBLE", "REAL", "FLOAT"}))
        return field("Numeric", 18, 4);
    if (is({"BOOLEAN", "BOOL"}))
        return field("Logical", 1);
    if (type == QLatin1String("DATE"))
        return field("Date", 8);
    if (type.contains(QLatin1String("TIMESTAMP")))
        return field("Datetime", 20);
    if (type.contains(QLatin1String("VARCHAR")) || type.contains(QLatin1String("CHAR")) ||
        type == QLatin1String("TEXT")) {
        static const QRegularExpression sized(QStringLiteral("VARCHAR\\((\\d+)\\)|CHAR\\((\\d+)\\)"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = sized.match(type);
        bool read = false;
        const qint64 length =
            match.hasMatch() ? match.captured(match.captured(1).isEmpty() ? 2 : 1).toLongLong(&read) : 0;
        return field("Character", read ? length : 255);
    }
    return field("Character", 255);
}

namespace {

using ProjectRead = std::function<ResultRows(const QString &sql, const QVariantList &params)>;

// The table name is bound in the catalogue queries and quoted as an identifier for DESCRIBE.
FieldList fieldsThrough(const QString &tableName, const ProjectRead &read) {
    QString storedName = tableName;
    try {
        // Only the user's tables in schema main, found whatever the letter case (the engine keeps one
        // table per name regardless of case).
        const ResultRows found =
            read(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'main' "
                                "AND lower(table_name) = lower(?) LIMIT 1"),
                 {tableName});
        if (found.isEmpty()) {
            printLine(QStringLiteral("Table ") + tableName +
                      QStringLiteral(" not found in DuckDB; skipping the field load (the Open Table task may be "
                                     "seeded or wait for an Import Data task)"));
            return {};
        }
        storedName = found.first().values().value(0).toString();
        const ResultRows rows = read(QStringLiteral("DESCRIBE main.") + sqlQuoteIdentifier(storedName), {});
        FieldList fields = fieldsOf(rows, {QStringLiteral("column_name"), QStringLiteral("name")},
                                    {QStringLiteral("column_type"), QStringLiteral("type")});
        printLine(QStringLiteral("Loaded ") + QString::number(fields.size()) +
                  QStringLiteral(" fields from DuckDB table ") + tableName);
        return fields;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading table fields from DuckDB: ") + QString::fromUtf8(error.what()));
    }
    try {
        const ResultRows rows =
            read(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns WHERE table_schema = "
                                "'main' AND table_name = ? ORDER BY ordinal_position"),
                 {storedName});
        FieldList fields = fieldsOf(rows, {QStringLiteral("column_name")}, {QStringLiteral("data_type")});
        printLine(QStringLiteral("Loaded ") + QString::number(fields.size()) +
                  QStringLiteral(" fields from DuckDB table ") + tableName +
                  QStringLiteral(" (via information_schema)"));
        return fields;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading table fields from DuckDB (information_schema): ") +
                  QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace

FieldList DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(DuckDbManager &manager, const QString &tableName,
                                                             const std::optional<QString> &projectPath,
                                                             Connection connection) {
    if (!projectPath)
        return {};
    if (connection == Connection::besideRun)
        return fieldsThrough(tableName, [&](const QString &sql, const QVariantList &params) {
            return manager.readBesideRun(*projectPath, sql, params);
        });
    try {
        const OpenedHere open(manager, *projectPath);
        return fieldsThrough(
            tableName, [&](const QString &sql, const QVariantList &params) { return manager.query(sql, params); });
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading table fields from DuckDB: ") + QString::fromUtf8(error.what()));
        return {};
    }
}

ProjectTableFields::ProjectTableFields(DuckDbManager &manager, std::optional<QString> projectPath,
                                       DuckDbTableFieldsLoader::Connection connection)
    : manager_(manager), projectPath_(std::move(projectPath)), connection_(connection) {}

void ProjectTableFields::readCatalogue() {
    read_ = true;
    if (!projectPath_)
        return;
    const auto readAll = [this](const ProjectRead &read) {
        for (const ResultRow &row :
             read(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = 'main' AND "
                                 "table_catalog = current_database()"),
                  {})) {
            const QString name = row.values().value(0).toString();
            if (!storedNames_.contains(name.toLower()))
                storedNames_.insert(name.toLower(), name);
        }
        QHash<QString, ResultRows> columns;
        for (const ResultRow &row :
             read(QStringLiteral("SELECT table_name, column_name, data_type FROM information_schema.columns WHERE "
                                 "table_schema = 'main' AND table_catalog = current_database() ORDER BY table_name, "
                                 "ordinal_position"),
                  {}))
            columns[row.values().value(0).toString()].append(row);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            fields_.insert(it.key(),
                           kto::fieldsOf(*it, {QStringLiteral("column_name")}, {QStringLiteral("data_type")}));
        readable_ = true;
    };
    try {
        if (connection_ == DuckDbTableFieldsLoader::Connection::besideRun) {
            readAll([this](const QString &sql, const QVariantList &params) {
                return manager_.readBesideRun(*projectPath_, sql, params);
            });
        } else {
            const OpenedHere open(manager_, *projectPath_);
            readAll([this](const QString &sql, const QVariantList &params) { return manager_.query(sql, params); });
        }
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Could not read the project's tables at once, loading each: ") +
                  QString::fromUtf8(error.what()));
        storedNames_.clear();
        fields_.clear();
    }
}

FieldList ProjectTableFields::fieldsOf(const QString &tableName) {
    if (!read_)
        readCatalogue();
    if (!projectPath_)
        return {};
    if (!readable_)
        return DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager_, tableName, projectPath_, connection_);
    const auto stored = storedNames_.constFind(tableName.toLower());
    if (stored == storedNames_.cend()) {
        printLine(QStringLiteral("Table ") + tableName +
                  QStringLiteral(" not found in DuckDB; skipping the field load (the Open Table task may be "
                                 "seeded or wait for an Import Data task)"));
        return {};
    }
    FieldList fields = fields_.value(*stored);
    printLine(QStringLiteral("Loaded ") + QString::number(fields.size()) +
              QStringLiteral(" fields from DuckDB table ") + tableName);
    return fields;
}

} // namespace kto
