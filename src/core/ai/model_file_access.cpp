#include "ai/model_file_access.h"

#include "interpreter/statement_file_reads.h"
#include "project/project_folder_place.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

void checkPlace(const QString &path, const QString &projectFolder, PatternReads patterns, QList<ModelFileRead> &reads) {
    const QString verb = QStringLiteral("reads");
    const std::optional<QString> problem = modelPlaceProblem(verb, path, projectFolder, patterns);
    reads.append({path, problem
                            ? std::optional<QString>(verb + QStringLiteral(" \"") + path + QLatin1Char('"') + *problem)
                            : std::nullopt});
}

} // namespace

std::optional<QString> modelPlaceProblem(const QString &verb, const QString &place, const QString &projectFolder,
                                         PatternReads patterns) {
    if (verb != QLatin1String("reads") || !isFileNamePattern(place))
        return projectPlaceProblem(place, projectFolder);
    if (patterns == PatternReads::judgedByMatches)
        return projectReadProblem(place, projectFolder);
    // A pattern inside the folder can still match a link to elsewhere, the settings folder among them.
    return QStringLiteral(", a pattern of file names that may reach files outside the project's folder.");
}

bool isProjectFile(const QString &place) {
    const QString path = QDir::cleanPath(place).toLower();
    static const QStringList endings{".kto", ".kto.wal", ".kto.lock", ".kto.cmdlog"};
    return std::any_of(endings.begin(), endings.end(),
                       [&path](const QString &ending) { return path.endsWith(ending); });
}

QList<ModelFileRead> modelFileReads(const QString &sql, const QString &projectFolder, PatternReads patterns) {
    QList<ModelFileRead> reads;
    for (const StatementTableRead &read : statementTableReads(sql)) {
        if (read.kind == StatementTableRead::Kind::otherFunction)
            reads.append({{},
                          QStringLiteral("calls the table function ") + read.function +
                              QStringLiteral(", whose reads this check cannot follow.")});
        else if (!read.paths)
            reads.append({{},
                          QStringLiteral("reads with ") + read.function +
                              QStringLiteral(" from a place that its text does not name as quoted paths.")});
        else
            for (const QString &path : *read.paths)
                checkPlace(path, projectFolder, patterns, reads);
    }
    QList<ModelFileRead> distinct;
    for (const ModelFileRead &read : reads)
        if (!distinct.contains(read))
            distinct.append(read);
    return distinct;
}

QStringList modelFileReadRefusals(const QString &sql, const QString &projectFolder, PatternReads patterns) {
    QStringList refusals;
    for (const ModelFileRead &read : modelFileReads(sql, projectFolder, patterns))
        if (read.refusal)
            refusals << *read.refusal;
    return refusals;
}

QStringList modelExpressionFileReadRefusals(const QString &expression, const QString &projectFolder) {
    QString text = expression;
    text.replace(TaskVariablePlaceholderResolver::placeholderPattern(), QStringLiteral("NULL"));
    return modelFileReadRefusals(QStringLiteral("SELECT (\n") + text + QStringLiteral("\n)"), projectFolder,
                                 PatternReads::judgedByMatches);
}

} // namespace kto
