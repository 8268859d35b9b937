#pragma once

// Where a path that the project's SQL names really leads, judged against the project's folder: what the
// checks of a model's SQL decide before a run and again when it runs. A relative path means the project's
// folder (the runs read and write from there), "~" the home folder, and "\" is read as a separator, as a
// path stored on another platform is read.

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Where `place` leads once the links of its existing part are followed; none for a remote address, a
// placeholder, a link that points at nothing yet, or a ".." behind a part that does not exist.
std::optional<QString> placeDestination(const QString &place, const QString &projectFolder);

// True when `place` lies inside the project's folder and outside the settings and key folder.
bool isPlaceInsideProject(const QString &place, const QString &projectFolder);

// True when `place` is a pattern of file names ("*", "?" or "[", as the engine's readers expand them).
bool isFileNamePattern(const QString &place);

// The files and folders a pattern matches now, as absolute paths with their links not followed, in name
// order; at most `limit` of them (one more than the limit tells that there are more).
QStringList fileNamePatternMatches(const QString &pattern, const QString &projectFolder, int limit = 10000);

// Why `place` (one file, or one file a pattern matched) is no place of the project, as the words that
// follow the quoted place in a refusal: ", outside the project's folder." (naming a link on the way and
// where it leads), or that it is a settings file under a second name (a hard link); none when it is.
std::optional<QString> projectPlaceProblem(const QString &place, const QString &projectFolder);

// True when `place` (a file, or any file a pattern matches now) leads into the application's settings and key
// folder, or is one of its files under a second name (a hard link).
bool isSettingsPlace(const QString &place, const QString &projectFolder);

// The same for a read, where `place` may be a pattern: every file it matches now is judged.
std::optional<QString> projectReadProblem(const QString &place, const QString &projectFolder);

} // namespace kto
