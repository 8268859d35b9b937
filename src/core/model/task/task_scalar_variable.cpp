#include "model/task/task_scalar_variable.h"
#include "text/json.h"

#include <QRegularExpression>
#include <algorithm>

namespace kto {

TaskScalarVariable TaskScalarVariable::copyWith(const std::optional<QString> &newDataType) const {
    TaskScalarVariable copy = *this;
    if (newDataType)
        copy.dataType = *newDataType;
    return copy;
}

QString TaskScalarVariable::sqlSourceHint() const {
    if (sourceColumnName == QLatin1String("variable_value"))
        return QStringLiteral("DuckDB session variable (Set Variable task)");
    return QStringLiteral("SQL column \"") + sourceColumnName + QStringLiteral("\" in table \"") + sourceTableName +
           QLatin1Char('"');
}

QString TaskScalarVariable::displayLabel() const { return qualifiedName + QStringLiteral("    Variable, ") + dataType; }

Json TaskScalarVariable::toJson() const {
    Json json = Json::object();
    json["baseVariableName"] = toStd(baseVariableName);
    json["qualifiedName"] = toStd(qualifiedName);
    json["sourceTaskId"] = toStd(sourceTaskId);
    json["sourceTableName"] = toStd(sourceTableName);
    json["sourceColumnName"] = toStd(sourceColumnName);
    json["dataType"] = toStd(dataType);
    return json;
}

QString baseNameFromQualifiedOrPlain(const QString &name) {
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? trimmed.left(dot).trimmed() : trimmed;
}

std::optional<QString> taskKeySuffixFromQualifiedName(const QString &name) {
    const QString trimmed = name.trimmed();
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == trimmed.size() - 1)
        return std::nullopt;
    return trimmed.mid(dot + 1).trimmed();
}

std::optional<qint64> taskOrdinalFromTaskKey(const QString &key) {
    static const QRegularExpression pattern(QStringLiteral("^Task(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(key.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 ordinal = match.captured(1).toLongLong(&ok);
    return ok ? std::optional<qint64>(ordinal) : std::nullopt;
}

bool isTaskQualifiedFlowVariableName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("\\.Task\\d+(?:_Task\\d+)*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name.trimmed()).hasMatch();
}

namespace {

// Character codes one by one, no locale rules.
int compareCodes(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive); }

int sign(qint64 value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

} // namespace

int compareFlowVariableDisplayKeys(const QString &a, const QString &b, const std::optional<QString> &fallbackTaskKeyA,
                                   const std::optional<QString> &fallbackTaskKeyB) {
    const std::optional<QString> keyA =
        taskKeySuffixFromQualifiedName(a) ? taskKeySuffixFromQualifiedName(a) : fallbackTaskKeyA;
    const std::optional<QString> keyB =
        taskKeySuffixFromQualifiedName(b) ? taskKeySuffixFromQualifiedName(b) : fallbackTaskKeyB;
    const std::optional<qint64> ordA = taskOrdinalFromTaskKey(keyA.value_or(QString()));
    const std::optional<qint64> ordB = taskOrdinalFromTaskKey(keyB.value_or(QString()));
    if (ordA && ordB && *ordA != *ordB)
        return *ordA < *ordB ? -1 : 1;
    if (ordA.has_value() != ordB.has_value())
        return ordA ? -1 : 1;
    if (!ordA && !ordB) {
        const int byKey = compareCodes(keyA.value_or(QString()).toLower(), keyB.value_or(QString()).toLower());
        if (byKey != 0)
            return sign(byKey);
    }
    return sign(compareCodes(baseNameFromQualifiedOrPlain(a).toLower(), baseNameFromQualifiedOrPlain(b).toLower()));
}

int compareTaskScalarVariablesForDisplay(const TaskScalarVariable &x, const TaskScalarVariable &y) {
    const int byKey = compareFlowVariableDisplayKeys(x.qualifiedName, y.qualifiedName, x.sourceTaskId, y.sourceTaskId);
    if (byKey != 0)
        return byKey;
    return sign(compareCodes(x.baseVariableName.toLower(), y.baseVariableName.toLower()));
}

void sortTaskScalarVariablesForDisplay(QList<TaskScalarVariable> &variables) {
    std::stable_sort(variables.begin(), variables.end(), [](const TaskScalarVariable &x, const TaskScalarVariable &y) {
        return compareTaskScalarVariablesForDisplay(x, y) < 0;
    });
}

QList<TaskScalarVariable> mergePropagatedWithLiveFlowVariableNames(const QList<TaskScalarVariable> &variables,
                                                                   const QHash<QString, QString> &liveTypes) {
    QList<TaskScalarVariable> merged;
    for (const TaskScalarVariable &variable : variables) {
        const QString key = variable.qualifiedName.trimmed().toLower();
        if (key.isEmpty())
            continue;
        const QString liveType = liveTypes.value(key).trimmed();
        merged.append(liveType.isEmpty() ? variable : variable.copyWith(liveType));
    }
    sortTaskScalarVariablesForDisplay(merged);
    return merged;
}

} // namespace kto
