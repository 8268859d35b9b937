/*
 * Converts PNG export settings to and from one text field, and turns a typed path into the file
 * name to write. The field has four parts split by '|': path, an unread second part, "datetime"
 * and "footer". Saving and previewing share resolveSavePath(), so the previewed name follows the
 * same rules as the saved one.
 */
#include "visualization/export_png_options.h"

#include <QRegularExpression>

#include <QDir>
#include <QStringList>

namespace kto {

namespace {

// Removes one extension in any letter case: "a.png.PNG" becomes "a.png".
QString withoutPngExtension(const QString &name) {
    return name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name.left(name.size() - 4) : name;
}

} // namespace

ExportPngOptions ExportPngOptions::fromFieldConfig(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QStringList parts = trimmed.split(QLatin1Char('|'));
    ExportPngOptions options;
    options.path = parts[0].trimmed();
    // Options are found by position and a bare path has just one part, so the size is checked
    // before each access.
    options.includeDateTime = parts.size() >= 3 && parts[2].trimmed() == QLatin1String("datetime");
    options.includeMetadataFooter = parts.size() >= 4 && parts[3].trimmed() == QLatin1String("footer");
    return options;
}

QString ExportPngOptions::toFieldConfig() const {
    QString trimmed = path.trimmed();
    if (!includeDateTime && !includeMetadataFooter)
        return trimmed;
    // The empty parts hold the positions that fromFieldConfig() reads: with the footer alone,
    // "a.png" is written as "a.png|||footer".
    return trimmed + QStringLiteral("||") + (includeDateTime ? QStringLiteral("datetime") : QString()) +
           QLatin1Char('|') + (includeMetadataFooter ? QStringLiteral("footer") : QString());
}

QString ExportPngOptions::resolveSavePath(const QString &path, bool includeDateTime,
                                          const std::optional<QDateTime> &time) {
    QString native = path.trimmed();
    if (native.isEmpty())
        return {};
    // Both slash kinds become the platform's separator, so the search below needs to look for only
    // one.
    native.replace(QLatin1Char('\\'), QDir::separator()).replace(QLatin1Char('/'), QDir::separator());
    const qsizetype cut = native.lastIndexOf(QDir::separator());
    const QString folder = cut < 0 ? QString() : native.left(cut);
    QString stem = withoutPngExtension(cut < 0 ? native : native.mid(cut + 1));
    if (includeDateTime) {
        // Hyphens stand in for the colons of the time, which Windows file names can't hold.
        const QDateTime at = time.value_or(QDateTime::currentDateTime());
        stem += QStringLiteral(" on ") + at.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" at ") +
                at.toString(QStringLiteral("HH-mm-ss"));
    }
    QString file = stem + QStringLiteral(".png");
    // A bare name or one in "." comes back without a folder: "./chart" gives "chart.png".
    if (cut < 0 || folder == QLatin1String("."))
        return file;
    // A path whose only separator leads ("/chart.png") keeps it: the folder is the root.
    return (folder.isEmpty() ? QString(QDir::separator()) : folder + QDir::separator()) + file;
}

std::optional<QString> ExportPngOptions::foreignPathProblem(const QString &path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return std::nullopt;
#else
    // Matches "C:" alone or before a slash of either kind, but not "C:chart". Off Windows,
    // resolveSavePath() would turn such a path into a relative folder named "C:".
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    const QString text = path.trimmed();
    if (drive.match(text).hasMatch())
        return QStringLiteral("a drive letter (\"") + text.left(2) +
               QStringLiteral("\") names no folder on this system. Give a folder of this system, such as ") +
               QDir::homePath() + QStringLiteral("/chart.png.");
    if (text.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("a Windows network share names no folder on this system. Give a folder of this system, "
                              "such as ") +
               QDir::homePath() + QStringLiteral("/chart.png.");
    return std::nullopt;
#endif
}

QString ExportPngOptions::previewFileName(const QString &fileName, const QDateTime &time, bool includeDateTime) {
    QString stem = withoutPngExtension(fileName.trimmed());
    // A blank name, or ".png" alone, previews as "export.png".
    if (stem.isEmpty())
        stem = QStringLiteral("export");
    const QString resolved = resolveSavePath(stem, includeDateTime, time);
    // Without a separator lastIndexOf gives -1, so mid(0) keeps the whole name.
    return resolved.mid(resolved.lastIndexOf(QDir::separator()) + 1);
}

std::pair<std::optional<QString>, QString> ExportPngOptions::splitStoredPath(const QString &path) {
    QString text = path.trimmed();
    if (text.isEmpty())
        return {std::nullopt, QStringLiteral("export")};
    // The folder is returned with backslashes on every platform: "D:/out/a.png" gives "D:\out" and
    // "a".
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0)
        return {std::nullopt, withoutPngExtension(text)};
    const QString folder = text.left(cut);
    QString file = text.mid(cut + 1);
    // A path ending in a separator names only a folder, so the file falls back to "export".
    if (file.isEmpty())
        file = QStringLiteral("export");
    return {folder.isEmpty() ? std::nullopt : std::optional(folder), withoutPngExtension(file)};
}

} // namespace kto
