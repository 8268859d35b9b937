#include "interpreter/deep_json_refusal.h"

#include "interpreter/statement_file_reads.h"
#include "text/count_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kto {

namespace {

bool hasJsonEnding(const QString &path) {
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".jsonl")) ||
           lower.endsWith(QLatin1String(".ndjson"));
}

// The files a path names: itself, or what a pattern in its last part matches now.
QStringList filesOf(const QString &path) {
    const QFileInfo info(path);
    if (!info.fileName().contains(QRegularExpression(QStringLiteral("[*?\\[]"))))
        return info.isFile() ? QStringList{path} : QStringList{};
    QStringList files;
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList({info.fileName()}, QDir::Files))
        files.append(folder.filePath(name));
    return files;
}

} // namespace

std::optional<int> jsonNestingDepth(const QString &path, int limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    QByteArray block;
    while (!(block = file.read(1 << 20)).isEmpty()) {
        for (const char c : block) {
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '[' || c == '{') {
                if (++depth > deepest && (deepest = depth) > limit)
                    return deepest;
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
    }
    return deepest;
}

std::optional<QString> deepJsonReadRefusal(const QString &sql) {
    if (!sql.contains(QLatin1String("json"), Qt::CaseInsensitive))
        return std::nullopt; // neither a JSON reader nor a JSON file is named
    for (const StatementTableRead &read : statementTableReads(sql)) {
        const bool json = read.kind == StatementTableRead::Kind::fileFunction ? readsJson(read.function)
                          : read.kind == StatementTableRead::Kind::fileAsTable
                              ? read.paths && !read.paths->isEmpty() && hasJsonEnding(read.paths->first())
                              : false;
        if (!json || !read.paths)
            continue;
        for (const QString &path : *read.paths)
            for (const QString &file : filesOf(path))
                if (std::optional<QString> refusal = deepJsonFileRefusalOf(file))
                    return *refusal + QStringLiteral(" The statement was not run.");
    }
    return std::nullopt;
}

std::optional<QString> deepJsonFileRefusalOf(const QString &path) {
    if (jsonNestingDepth(path, kMaxJsonNesting).value_or(0) <= kMaxJsonNesting)
        return std::nullopt;
    return QStringLiteral("The JSON file \"%1\" nests its values more than %2 levels deep, deeper than the program "
                          "reads JSON, so it was not read.")
        .arg(path, groupedCount(kMaxJsonNesting));
}

} // namespace kto
