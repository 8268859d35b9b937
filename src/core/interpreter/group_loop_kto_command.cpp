#include "interpreter/group_loop_kto_command.h"

#include "interpreter/sql_statement_splitter.h"
#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"

#include <QStringList>

namespace kto {

namespace {

const QString kIndent = QStringLiteral("     ");

QString unquoteDoubled(const QString &inner, QChar quote) {
    QString doubled(2, quote);
    return QString(inner).replace(doubled, QString(quote));
}

} // namespace

QString GroupLoopKtoCommand::buildBeginStatement(const QString &sourceColumn, MacroLoopMode mode,
                                                 const QString &loopName, const QString &driverTable) {
    QStringList lines;
    lines << QStringLiteral("BEGIN GROUP LOOP")
          << kIndent + QStringLiteral("NAME = '") + QString(loopName).replace(QLatin1Char('\''), QLatin1String("''")) +
                 QLatin1Char('\'')
          << kIndent + QStringLiteral("TABLE = ") + quoteTableName(driverTable)
          << kIndent + QStringLiteral("COLUMN = ") + quoteTableName(sourceColumn)
          << kIndent + QStringLiteral("VARIABLE = \"vGroupField\"")
          << kIndent + QStringLiteral("MODE = ") +
                 (mode == MacroLoopMode::distinctRow ? QStringLiteral("DISTINCT") : QStringLiteral("EVERY")) +
                 QLatin1Char(';');
    return lines.join(QLatin1Char('\n'));
}

const QRegularExpression &GroupLoopKtoCommand::beginHead() {
    static const QRegularExpression pattern(QStringLiteral("^BEGIN\\s+GROUP\\s+LOOP\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &GroupLoopKtoCommand::endOnly() {
    static const QRegularExpression pattern(QStringLiteral("^END\\s+GROUP\\s+LOOP\\s*;?\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString GroupLoopKtoCommand::stripLeadingComments(const QString &text) {
    const QStringList lines = splitScriptLines(text);
    int first = 0;
    while (first < lines.size() &&
           (lines[first].trimmed().isEmpty() || lines[first].trimmed().startsWith(QLatin1String("--"))))
        ++first;
    return lines.mid(first).join(QLatin1Char('\n'));
}

bool GroupLoopKtoCommand::isBeginStatement(const QString &statement) {
    return beginHead().match(stripLeadingComments(statement).trimmed()).hasMatch();
}

bool GroupLoopKtoCommand::isEndStatement(const QString &statement) {
    return endOnly().match(stripLeadingComments(statement).trimmed()).hasMatch();
}

QString GroupLoopKtoCommand::parseStringOrIdent(const QString &value) {
    QString text = value.trimmed();
    for (QChar quote : {QLatin1Char('\''), QLatin1Char('"')}) {
        if (text.size() >= 2 && text.startsWith(quote) && text.endsWith(quote))
            return unquoteDoubled(text.mid(1, text.size() - 2), quote);
    }
    return text;
}

MacroLoopMode GroupLoopKtoCommand::parseMode(const QString &value) {
    const QString mode = parseStringOrIdent(value).trimmed().toUpper();
    if (mode == QLatin1String("DISTINCT") || mode == QLatin1String("DISTINCTROW") ||
        mode == QLatin1String("DISTINCT_ROW"))
        return MacroLoopMode::distinctRow;
    if (mode == QLatin1String("EVERY") || mode == QLatin1String("EVERYROW") || mode == QLatin1String("EVERY_ROW") ||
        mode == QLatin1String("ALL"))
        return MacroLoopMode::everyRow;
    return macroLoopModeFromText(mode);
}

std::optional<GroupLoopHeader> GroupLoopKtoCommand::tryParseBegin(const QString &statement) {
    QString text = stripLeadingComments(statement).trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    const QRegularExpressionMatch head = beginHead().match(text);
    if (!head.hasMatch())
        return std::nullopt;
    GroupLoopHeader header;
    for (const QString &rawLine : splitScriptLines(text.mid(head.capturedEnd()).trimmed())) {
        const QString line = rawLine.trimmed();
        const int equals = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1String("--")) || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toUpper();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("NAME"))
            header.name = parseStringOrIdent(value);
        else if (key == QLatin1String("TABLE"))
            header.driverTable = parseStringOrIdent(value);
        else if (key == QLatin1String("COLUMN"))
            header.column = parseStringOrIdent(value);
        else if (key == QLatin1String("VARIABLE")) {
            const QString variable = parseStringOrIdent(value);
            header.variable = variable.isEmpty() ? QStringLiteral("vGroupField") : variable;
        } else if (key == QLatin1String("MODE"))
            header.mode = parseMode(value);
    }
    if (header.driverTable.isEmpty() || header.column.isEmpty())
        return std::nullopt;
    if (header.mode == MacroLoopMode::none)
        header.mode = MacroLoopMode::everyRow;
    return header;
}

ResultRows fetchGroupLoopDriverRows(DuckDbManager &manager, const GroupLoopHeader &header) {
    const QString table = header.driverTable.trimmed();
    const QString inner =
        QStringLiteral("SELECT *, row_number() OVER () AS __kto_loop_ord FROM ") + quoteTableName(table);
    const QString limit = QStringLiteral(" LIMIT ") + QString::number(kMaxLoopIterations + 1);
    QString sql;
    if (header.mode == MacroLoopMode::distinctRow)
        sql =
            QStringLiteral("SELECT * FROM (SELECT *, row_number() OVER (PARTITION BY ") +
            quoteTableName(header.column.trimmed()) +
            QStringLiteral(" ORDER BY __kto_loop_ord) AS __kto_loop_rn FROM (") + inner +
            QStringLiteral(") AS __kto_loop_base) AS __kto_loop_src WHERE __kto_loop_rn = 1 ORDER BY __kto_loop_ord") +
            limit;
    else
        sql = QStringLiteral("SELECT * FROM (") + inner +
              QStringLiteral(") AS __kto_loop_base ORDER BY __kto_loop_ord") + limit;
    return manager.query(sql);
}

} // namespace kto
