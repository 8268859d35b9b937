#include "ai/model_file_access.h"

#include "interpreter/engine_statement_reader.h"
#include "interpreter/sql_lexing.h"
#include "platform/user_folders.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

namespace kto {

namespace {

// Where an absolute path really leads, as the system follows it: the links of its existing part resolved,
// so a ".." after a link goes up from where the link points. None where that cannot be told before the
// read: a link that points at nothing yet, or a ".." behind a part that does not exist.
std::optional<QString> resolvedPath(const QString &path) {
    QString existing = path;
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        if (QFileInfo(existing).isSymLink())
            return std::nullopt;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    if (rest.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(canonical + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

// True when the file at `path` is one of the settings folder's files under another name: a hard link,
// which no resolving of names reveals.
bool isSettingsFileByAnotherName(const QString &path, const QString &settings) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink < 2)
        return false;
    for (QDirIterator it(settings, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        struct stat kept {};
        if (::stat(QFile::encodeName(it.next()).constData(), &kept) == 0 && kept.st_dev == file.st_dev &&
            kept.st_ino == file.st_ino)
            return true;
    }
    return false;
}

bool isInside(const QString &path, const QString &folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Table functions that read the files their first argument names (a path, a glob or a list of them).
const QSet<QString> &fileReaders() {
    static const QSet<QString> names{"read_csv",
                                     "read_csv_auto",
                                     "sniff_csv",
                                     "read_json",
                                     "read_json_auto",
                                     "read_json_objects",
                                     "read_json_objects_auto",
                                     "read_ndjson",
                                     "read_ndjson_auto",
                                     "read_ndjson_objects",
                                     "read_parquet",
                                     "parquet_scan",
                                     "parquet_metadata",
                                     "parquet_schema",
                                     "parquet_file_metadata",
                                     "parquet_kv_metadata",
                                     "parquet_bloom_probe",
                                     "read_text",
                                     "read_blob",
                                     "glob",
                                     "read_xlsx"};
    return names;
}

// Table functions that read no file: they compute rows, or describe the open database.
bool readsNoFile(const QString &name) {
    static const QSet<QString> names{"range",     "generate_series", "unnest",    "json_each",
                                     "json_tree", "repeat",          "repeat_row"};
    return names.contains(name) || name.startsWith(QLatin1String("duckdb_")) ||
           name.startsWith(QLatin1String("pragma_"));
}

// A name where a table stands that the engine would read as a file when no table has it.
bool looksLikeFile(const QString &name) {
    static const QRegularExpression fileLike(QStringLiteral("[/\\\\*~:]|\\.[A-Za-z0-9]+$"));
    return fileLike.match(name).hasMatch();
}

// A text field of a tree node; "" where the node has none or holds something else under the key.
std::string field(const Json &node, const char *key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<QString> constantText(const Json &node) {
    if (!node.is_object() || field(node, "class") != "CONSTANT")
        return std::nullopt;
    const auto value = node.find("value");
    if (value == node.end() || !value->is_object() || field(*value, "value").empty())
        return std::nullopt;
    return QString::fromStdString(field(*value, "value"));
}

// The paths of a reader's first argument: one quoted text, or a list of them; none when it is anything
// else (a column, a variable, a concatenation), whose place the text does not say.
std::optional<QStringList> argumentPaths(const Json &function) {
    const auto children = function.find("children");
    if (children == function.end() || !children->is_array() || children->empty())
        return std::nullopt;
    const Json &first = children->at(0);
    if (const std::optional<QString> path = constantText(first))
        return QStringList{*path};
    if (!first.is_object() || field(first, "function_name") != "list_value" || !first.contains("children") ||
        !first["children"].is_array())
        return std::nullopt;
    QStringList paths;
    for (const Json &item : first["children"]) {
        const std::optional<QString> path = constantText(item);
        if (!path)
            return std::nullopt;
        paths << *path;
    }
    return paths;
}

void checkPlace(const QString &path, const QString &projectFolder, QList<ModelFileRead> &reads) {
    const QString verb = QStringLiteral("reads");
    const std::optional<QString> problem = modelPlaceProblem(verb, path, projectFolder);
    reads.append({path, problem
                            ? std::optional<QString>(verb + QStringLiteral(" \"") + path + QLatin1Char('"') + *problem)
                            : std::nullopt});
}

void walkTree(const Json &node, const QString &projectFolder, QList<ModelFileRead> &reads) {
    if (node.is_array()) {
        for (const Json &child : node)
            walkTree(child, projectFolder, reads);
        return;
    }
    if (!node.is_object())
        return;
    const std::string type = field(node, "type");
    if (type == "TABLE_FUNCTION" && node.contains("function") && node["function"].is_object()) {
        const Json &function = node["function"];
        const QString name = QString::fromStdString(field(function, "function_name")).toLower();
        if (fileReaders().contains(name)) {
            if (const std::optional<QStringList> paths = argumentPaths(function)) {
                for (const QString &path : *paths)
                    checkPlace(path, projectFolder, reads);
            } else {
                reads.append({{},
                              QStringLiteral("reads with ") + name +
                                  QStringLiteral(" from a place that its text does not name as quoted paths.")});
            }
        } else if (!readsNoFile(name)) {
            reads.append({{},
                          QStringLiteral("calls the table function ") + name +
                              QStringLiteral(", whose reads this check cannot follow.")});
        }
    } else if (type == "BASE_TABLE") {
        const QString table = QString::fromStdString(field(node, "table_name"));
        if (field(node, "catalog_name").empty() && field(node, "schema_name").empty() && looksLikeFile(table))
            checkPlace(table, projectFolder, reads);
    }
    for (const auto &[key, child] : node.items())
        if (child.is_structured())
            walkTree(child, projectFolder, reads);
}

// Where the parenthesis group around `pos` closes, or the text's end.
int groupEnd(const QString &sql, int pos) {
    int depth = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        if (sql[pos] == QLatin1Char('('))
            ++depth;
        else if (sql[pos] == QLatin1Char(')') && --depth < 0)
            return pos;
        ++pos;
    }
    return int(sql.size());
}

// Each stretch of the text that begins with a query's first word and reaches to the end of its
// parenthesis group; the engine's parser decides which of them are queries. A CALL's function is read
// as the query that selects from it.
QStringList queryCandidates(const QString &sql) {
    static const QSet<QString> queryWords{"SELECT", "WITH",    "FROM",      "VALUES",   "TABLE",
                                          "PIVOT",  "UNPIVOT", "SUMMARIZE", "DESCRIBE", "SHOW"};
    QStringList candidates;
    int covered = 0;
    int pos = 0;
    while (pos < sql.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(sql, pos);
        if (region.kind != sql_lexing::RegionKind::None) {
            pos = region.end;
            continue;
        }
        if (!sql_lexing::isIdentifierChar(sql[pos])) {
            ++pos;
            continue;
        }
        int end = pos;
        while (end < sql.size() && sql_lexing::isIdentifierChar(sql[end]))
            ++end;
        const QString word = sql.mid(pos, end - pos).toUpper();
        const bool call = word == QLatin1String("CALL");
        if (pos >= covered && (call || queryWords.contains(word))) {
            const int stop = groupEnd(sql, end);
            const QString candidate =
                call ? QStringLiteral("FROM ") + sql.mid(end, stop - end) : sql.mid(pos, stop - pos);
            if (!engineQueryTree(candidate).is_null()) {
                candidates << candidate;
                covered = stop;
            }
        }
        pos = end;
    }
    return candidates;
}

// Where `place` leads, with "\" read as a separator as a path stored on another platform is read; none for
// a remote address, a placeholder, or a path whose end cannot be told.
std::optional<QString> resolvedPlace(const QString &place) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (place.contains(QStringLiteral("{{")) || scheme.match(place).hasMatch())
        return std::nullopt;
    QString path = place;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // The engine reads a relative path from the process's working folder.
    return resolvedPath(QDir::current().absoluteFilePath(path));
}

QString settingsFolder() {
    const QString folder = QDir(UserFolders::appSupport()).absolutePath();
    return resolvedPath(folder).value_or(QDir::cleanPath(folder));
}

// `place` inside the folder, with "\" read as a separator.
bool insideWithSlashes(const QString &place, const QString &projectFolder) {
    const std::optional<QString> resolved = resolvedPlace(place);
    const std::optional<QString> folder =
        projectFolder.isEmpty() ? std::nullopt : resolvedPath(QDir(projectFolder).absolutePath());
    if (!resolved || !folder || *resolved == *folder || !isInside(*resolved, *folder))
        return false;
    // A project saved in a folder that holds the settings (the home folder) reaches no key through it.
    const QString settings = settingsFolder();
    return isInside(*folder, settings) || !isInside(*resolved, settings);
}

} // namespace

bool isPlaceInsideProject(const QString &place, const QString &projectFolder) {
    if (!insideWithSlashes(place, projectFolder))
        return false;
    // The engine and the file system here take "\" as part of a name ("out\..\project" is a folder of
    // its own beside "out"): that reading must lie inside too.
    return QDir::separator() == QLatin1Char('\\') || !place.contains(QLatin1Char('\\')) ||
           insideWithSlashes(QString(place).replace(QLatin1Char('\\'), QLatin1Char('_')), projectFolder);
}

bool isFileNamePattern(const QString &place) {
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[]"));
    return wildcard.match(place).hasMatch();
}

std::optional<QString> modelPlaceProblem(const QString &verb, const QString &place, const QString &projectFolder) {
    if (!isPlaceInsideProject(place, projectFolder))
        return QStringLiteral(", outside the project's folder.");
    if (const std::optional<QString> resolved = resolvedPlace(place);
        resolved && isSettingsFileByAnotherName(*resolved, settingsFolder()))
        return QStringLiteral(", a second name of a file of the application's settings and keys.");
    // A pattern inside the folder can still match a link to elsewhere, the settings folder among them.
    if (verb == QLatin1String("reads") && isFileNamePattern(place))
        return QStringLiteral(", a pattern of file names that may reach files outside the project's folder.");
    return std::nullopt;
}

bool isProjectFile(const QString &place) {
    const QString path = QDir::cleanPath(place).toLower();
    static const QStringList endings{".kto", ".kto.wal", ".kto.lock", ".kto.cmdlog"};
    return std::any_of(endings.begin(), endings.end(),
                       [&path](const QString &ending) { return path.endsWith(ending); });
}

QList<ModelFileRead> modelFileReads(const QString &sql, const QString &projectFolder) {
    QList<ModelFileRead> reads;
    for (const QString &query : queryCandidates(sql))
        walkTree(engineQueryTree(query), projectFolder, reads);
    QList<ModelFileRead> distinct;
    for (const ModelFileRead &read : reads)
        if (!distinct.contains(read))
            distinct.append(read);
    return distinct;
}

QStringList modelFileReadRefusals(const QString &sql, const QString &projectFolder) {
    QStringList refusals;
    for (const ModelFileRead &read : modelFileReads(sql, projectFolder))
        if (read.refusal)
            refusals << *read.refusal;
    return refusals;
}

QStringList modelExpressionFileReadRefusals(const QString &expression, const QString &projectFolder) {
    QString text = expression;
    text.replace(TaskVariablePlaceholderResolver::placeholderPattern(), QStringLiteral("NULL"));
    return modelFileReadRefusals(QStringLiteral("SELECT (\n") + text + QStringLiteral("\n)"), projectFolder);
}

} // namespace kto
