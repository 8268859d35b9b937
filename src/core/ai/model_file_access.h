#pragma once

// What a model's SQL would do with files, as the engine's parser reads it. Model-made SQL and formulas
// may read files only inside the project's folder, and never the application's own settings and key
// folder: every table function that reads a file, and every file named where a table stands, is found
// in the parser's tree, subqueries included, and checked against the folder.

#include "project/project_folder_place.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// How a read by a pattern of file names is judged: by every file it matches now, where the run judges them
// again (a script, a flow's formula) or follows at once (the AI Explorer); elsewhere it is refused, since
// which files it reaches at a later run cannot be told.
enum class PatternReads { refused, judgedByMatches };

// Why model-made text may not `verb` ("reads", "writes to", ...) the place: the words that follow the
// quoted place in a refusal: ", outside the project's folder.", that it is a settings file under a second
// name (a hard link), or for a read by a pattern that it may reach files outside (judged by its matches, the
// file it matches that is either); none when it may.
std::optional<QString> modelPlaceProblem(const QString &verb, const QString &place, const QString &projectFolder,
                                         PatternReads patterns = PatternReads::refused);

// True when `place` names one of the files a project keeps in its folder: a project file (".kto") or
// the engine's log, the lock or the command-log journal beside it. A write there destroys a project, the
// open one included, though it lies inside the folder.
bool isProjectFile(const QString &place);

// One file a text would read: its path as the text names it (empty where the text does not say), and
// why the read is refused, none for a read inside the project's folder.
struct ModelFileRead {
    QString path;
    std::optional<QString> refusal;
    bool operator==(const ModelFileRead &) const = default;
};

// Every file read of `sql`, in the order the text names them, each once.
QList<ModelFileRead> modelFileReads(const QString &sql, const QString &projectFolder,
                                    PatternReads patterns = PatternReads::refused);

// One line per file read that is refused: outside the folder ("reads "<path>", outside the project's
// folder."), through a table function whose reads cannot be followed, or with a path that is not quoted
// text. Empty when the text reads nothing outside. `sql` may be any statements: the query parts of each
// (a CREATE's SELECT, an UPDATE's subquery, a CALL's function) are looked at.
QStringList modelFileReadRefusals(const QString &sql, const QString &projectFolder,
                                  PatternReads patterns = PatternReads::refused);

// The same for a formula's expression, as a task computes it inside a statement; a pattern is judged by its
// matches, since the formula is the model's in its flow, whose runs judge them again.
QStringList modelExpressionFileReadRefusals(const QString &expression, const QString &projectFolder);

} // namespace kto
