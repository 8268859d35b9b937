#include "interpreter/do_script_task_namespace.h"

#include "interpreter/sql_lexing.h"

#include <QRegularExpression>

namespace kto {

namespace {

using sql_lexing::RegionKind;

QString rewriteWord(const QString &word, const QString &taskNamespace) {
    static const QRegularExpression taskName(QStringLiteral("^Task\\d+(?:_Task\\d+)*$"));
    const QString prefix = taskNamespace + QLatin1Char('_');
    if (!taskName.match(word).hasMatch() || word.startsWith(prefix))
        return word;
    return prefix + word;
}

// Rewrites the identifier words of a run of code (or of a double-quoted name's inside).
QString rewriteWords(const QString &code, const QString &taskNamespace) {
    QString out;
    int i = 0;
    while (i < code.size()) {
        if (!sql_lexing::isIdentifierChar(code[i])) {
            out += code[i++];
            continue;
        }
        int end = i;
        while (end < code.size() && sql_lexing::isIdentifierChar(code[end]))
            ++end;
        out += rewriteWord(code.mid(i, end - i), taskNamespace);
        i = end;
    }
    return out;
}

} // namespace

bool isDoScriptTaskTempName(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^Task\\d+$"));
    return pattern.match(text.trimmed()).hasMatch();
}

std::optional<QString> doScriptNamespaceFromStepId(const std::optional<QString> &stepId) {
    if (stepId && isDoScriptTaskTempName(*stepId))
        return stepId->trimmed();
    return std::nullopt;
}

QString applyDoScriptTaskNamespace(const QString &statement, const QString &taskNamespace) {
    const QString ns = taskNamespace.trimmed();
    if (!isDoScriptTaskTempName(ns) || !statement.contains(QLatin1String("Task")))
        return statement;
    QString out;
    QString code;
    int pos = 0;
    while (pos < statement.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(statement, pos);
        if (region.kind == RegionKind::None) {
            code += statement[pos++];
            continue;
        }
        out += rewriteWords(code, ns);
        code.clear();
        const QString text = statement.mid(pos, region.end - pos);
        out += region.kind == RegionKind::DoubleQuoted ? rewriteWords(text, ns) : text;
        pos = region.end;
    }
    return out + rewriteWords(code, ns);
}

} // namespace kto
