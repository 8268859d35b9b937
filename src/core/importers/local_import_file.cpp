/*
 * Checks that an import path names an existing local file, and rewrites a path so that a glob
 * reader takes it literally. The two steps are independent: localFileReadPattern does not check
 * the path.
 */
#include "importers/local_import_file.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace kto {

bool isUrlLikePath(const QString &path) {
    // Two or more letters before "://", so a drive letter ("C:/") is still a path.
    static const QRegularExpression scheme(QStringLiteral("^\\s*[A-Za-z][A-Za-z0-9+.\\-]+://"));
    return scheme.match(path).hasMatch();
}

void requireLocalImportFile(const QString &kind, const QString &path) {
    if (path.trimmed().isEmpty())
        throw std::runtime_error((kind + QStringLiteral(" import needs a file path.")).toStdString());
    // Tested before existence, so an address gets its own message instead of "does not exist".
    if (isUrlLikePath(path))
        throw std::runtime_error(
            (kind + QStringLiteral(" import reads local files only, not addresses: ") + path).toStdString());
    const QFileInfo info(path);
    if (!info.exists())
        throw std::runtime_error((kind + QStringLiteral(" file does not exist: ") + path +
                                  QStringLiteral("\nPlease ensure the file is available."))
                                     .toStdString());
    if (!info.isFile())
        throw std::runtime_error((kind + QStringLiteral(" import needs a file, not a folder: ") + path).toStdString());
}

QString localFileReadPattern(const QString &path) {
    QString pattern;
    pattern.reserve(path.size());
    for (const QChar c : path) {
        // A bracketed character stands for itself: "a[1].csv" becomes "a[[]1].csv". A "]" needs no
        // brackets, since no unescaped "[" is left to pair with it.
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('['))
            pattern += QLatin1Char('[') + QString(c) + QLatin1Char(']');
        else
            pattern += c;
    }
    return pattern;
}

} // namespace kto
