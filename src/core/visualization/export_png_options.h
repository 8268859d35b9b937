#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>

namespace kto {

// An Export to PNG task's settings; stored as "path", or "path||datetime|footer" with either word empty.
struct ExportPngOptions {
    QString path;
    bool includeDateTime = false;
    bool includeMetadataFooter = false;

    static ExportPngOptions fromFieldConfig(const QString &text);
    QString toFieldConfig() const;
    // The file an export writes: separators made native, ".png" ensured, with the date flag the stem
    // gains " on yyyy-MM-dd at HH-mm-ss" of `time` (now when none).
    static QString resolveSavePath(const QString &path, bool includeDateTime,
                                   const std::optional<QDateTime> &time = std::nullopt);
    // Why a target path cannot be meant on this system (a drive letter or a network share of another
    // system, which would otherwise become a relative folder such as "C:"); none for a usable path.
    static std::optional<QString> foreignPathProblem(const QString &path);
    static QString previewFileName(const QString &fileName, const QDateTime &time, bool includeDateTime);
    // (folder or none, file stem without ".png").
    static std::pair<std::optional<QString>, QString> splitStoredPath(const QString &path);

    bool operator==(const ExportPngOptions &other) const = default;
};

} // namespace kto
