#include "ai/sql_error_ai_assist.h"

#include "ai/kto_sql_dialect_for_ai.h"
#include "interpreter/sql_statement_splitter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <QXmlStreamReader>
#include <stdexcept>

namespace kto {

namespace {

const QString kStartTag = QStringLiteral("<sql_error_assist");
const QString kEndTag = QStringLiteral("</sql_error_assist>");

QString lines(const QStringList &parts) {
    QString text;
    for (const QString &part : parts)
        text += part + QLatin1Char('\n');
    return text;
}

struct AssistXml {
    QString explanation;
    QString suggestedSql;
};

// The first "explanation" and "suggested_sql" children of the root, their whole text.
AssistXml readAssistXml(const QString &xml) {
    QXmlStreamReader reader(xml);
    if (!reader.readNextStartElement()) {
        if (reader.hasError())
            throw std::runtime_error(reader.errorString().toStdString());
        throw std::runtime_error("no root element");
    }
    if (reader.name() != QLatin1String("sql_error_assist"))
        throw std::invalid_argument("root");
    AssistXml result;
    bool haveExplanation = false, haveSql = false;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (name == QLatin1String("explanation") && !haveExplanation) {
            result.explanation = text.trimmed();
            haveExplanation = true;
        } else if (name == QLatin1String("suggested_sql") && !haveSql) {
            result.suggestedSql = text.trimmed();
            haveSql = true;
        }
    }
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        throw std::runtime_error(reader.errorString().toStdString());
    return result;
}

} // namespace

QString buildSqlErrorAiSystemContext() {
    return lines({
               QStringLiteral("You help debug DuckDB SQL scripts in Korvel Zivavador (Korvel)."),
               QString(),
               QStringLiteral(
                   "The user ran a SQL script that failed. Explain the error clearly and suggest corrected SQL."),
               QString(),
               QStringLiteral("Rules:"),
               QStringLiteral(
                   "- Target engine: DuckDB (not PostgreSQL/MySQL/SQLite-only dialects unless DuckDB-compatible),"),
               QStringLiteral("  plus Korvel app-interpreted commands listed below."),
               QStringLiteral(
                   "- Prefer fixing the failing statement; if the whole script needs a small rewrite, return the "
                   "full corrected script."),
               QStringLiteral("- Use single quotes for SQL string literals (e.g. 'text'), not double quotes."),
               QStringLiteral("- Double quotes are for identifiers only when required."),
               QStringLiteral("- Variables may appear as {{name}} placeholders or DuckDB session variables."),
               QStringLiteral("- Respond ONLY with this XML (no markdown outside the block):"),
               QString(),
               QStringLiteral("<sql_error_assist>"),
               QStringLiteral("  <explanation>Plain English explanation of what went wrong and why.</explanation>"),
               QStringLiteral(
                   "  <suggested_sql>Corrected SQL to replace the failing statement or script.</suggested_sql>"),
               QStringLiteral("</sql_error_assist>"),
               QString(),
           }) +
           buildKtoSqlDialectForAi() + QLatin1Char('\n');
}

QString buildSqlErrorAiUserMessage(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                   const QString &fullSqlScript, const QString &variablesSnapshot) {
    QStringList parts{
        QStringLiteral("<sql_error_request>"),  QStringLiteral("Help me fix this DuckDB SQL script failure."),
        QStringLiteral("</sql_error_request>"), QString(),
        QStringLiteral("<error_message>"),      errorMessage.trimmed(),
        QStringLiteral("</error_message>"),     QString()};
    if (failedStatementNumber)
        parts << QStringLiteral("<failed_statement_number>%1</failed_statement_number>").arg(*failedStatementNumber)
              << QString();
    const QString snapshot = variablesSnapshot.trimmed();
    parts << QStringLiteral("<full_sql_script>") << fullSqlScript.trimmed() << QStringLiteral("</full_sql_script>")
          << QString() << QStringLiteral("<available_variables>")
          << (snapshot.isEmpty() ? QStringLiteral("(none available)") : snapshot)
          << QStringLiteral("</available_variables>");
    return lines(parts);
}

namespace {

// "statement 7" or "statements 1 to 1199".
QString statementRange(qsizetype first, qsizetype last) {
    return first == last ? QStringLiteral("statement %1").arg(first)
                         : QStringLiteral("statements %1 to %2").arg(first).arg(last);
}

} // namespace

FittedDescription fitSqlErrorAiUserMessage(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                           const QString &fullSqlScript, const QString &variablesSnapshot,
                                           qsizetype maxChars) {
    const QString whole =
        buildSqlErrorAiUserMessage(errorMessage, failedStatementNumber, fullSqlScript, variablesSnapshot);
    if (whole.size() <= maxChars)
        return {whole, {}};
    QStringList leftOut;
    // The statements as the run numbers them; comment-only pieces are no statements.
    QStringList statements;
    for (const QString &statement : SqlStatementSplitter::splitStatements(fullSqlScript))
        if (!isCommentOrBlankOnly(statement))
            statements << statement + QLatin1Char(';');
    const qsizetype count = statements.size();
    // Room for the frame and the two comments that stand for the statements left out.
    const qsizetype frame = buildSqlErrorAiUserMessage({}, failedStatementNumber, {}, {}).size() + 120;
    qsizetype room = std::max<qsizetype>(maxChars - frame, 0);

    QString error = errorMessage.trimmed();
    // Named as a whole when nothing of it fits: "the end of" would say its start went.
    if (error.size() > room / 2) {
        error = error.left(room / 2);
        leftOut << (error.isEmpty() ? QStringLiteral("the error message")
                                    : QStringLiteral("the end of the error message"));
    }
    room -= error.size();

    // The statements kept: first..last, around the failed one (or from the start).
    const qsizetype failed = failedStatementNumber && *failedStatementNumber >= 1 && *failedStatementNumber <= count
                                 ? *failedStatementNumber - 1
                                 : -1;
    qsizetype first = failed >= 0 ? failed : 0;
    qsizetype last = first - 1;
    QString failedText;
    if (failed >= 0) {
        failedText = statements[failed];
        if (failedText.size() > room) {
            failedText = failedText.left(std::max<qsizetype>(room, 0));
            leftOut << (failedText.isEmpty() ? QStringLiteral("statement %1")
                                             : QStringLiteral("the end of statement %1"))
                           .arg(failed + 1);
        }
        room -= failedText.size() + 1;
        last = failed;
    }
    QString variables = variablesSnapshot.trimmed();
    if (!variables.isEmpty() && variables.size() > room) {
        variables = QStringLiteral("(left out)");
        leftOut << QStringLiteral("the session variables");
    } else {
        room -= variables.size();
    }
    // Nearest first, one before and one after in turn, while each fits whole.
    bool before = failed >= 0, after = true;
    while (before || after) {
        if (after && last + 1 < count && statements[last + 1].size() + 1 <= room) {
            room -= statements[++last].size() + 1;
        } else {
            after = false;
        }
        if (before && first > 0 && statements[first - 1].size() + 1 <= room) {
            room -= statements[--first].size() + 1;
        } else {
            before = false;
        }
    }
    QStringList script;
    if (first > 0) {
        script << QStringLiteral("-- (%1 left out)").arg(statementRange(1, first));
        leftOut << statementRange(1, first) + QStringLiteral(" of the script");
    }
    for (qsizetype i = first; i <= last; ++i)
        script << (i == failed ? failedText : statements[i]);
    if (last + 1 < count) {
        script << QStringLiteral("-- (%1 left out)").arg(statementRange(last + 2, count));
        leftOut << statementRange(last + 2, count) + QStringLiteral(" of the script");
    }
    return {buildSqlErrorAiUserMessage(error, failedStatementNumber, script.join(QLatin1Char('\n')), variables),
            leftOut};
}

qsizetype sqlErrorAiMessageFloor(const QString &errorMessage, std::optional<int> failedStatementNumber,
                                 const QString &fullSqlScript, const QString &variablesSnapshot) {
    const auto serves = [&](qsizetype maxChars) {
        const FittedDescription fitted =
            fitSqlErrorAiUserMessage(errorMessage, failedStatementNumber, fullSqlScript, variablesSnapshot, maxChars);
        return std::none_of(fitted.leftOut.begin(), fitted.leftOut.end(), [](const QString &part) {
            return part.endsWith(QLatin1String("the error message")) ||
                   part.contains(QRegularExpression(QStringLiteral("^(the end of )?statement \\d+$")));
        });
    };
    qsizetype low = 0;
    qsizetype high =
        buildSqlErrorAiUserMessage(errorMessage, failedStatementNumber, fullSqlScript, variablesSnapshot).size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (serves(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return high;
}

QString sqlErrorAiLimitTooSmallText(int maxContextTokens, int instructionTokens, int smallestLimit) {
    const QLocale locale(QLocale::English);
    return QStringLiteral("Nothing was sent: the assist's instructions alone take about %1 tokens, and within Max "
                          "Context Tokens %2 no room is left for the error and the failed statement beside the "
                          "room kept for the answer. Set Max Context Tokens in AI Settings to at least %3.")
        .arg(locale.toString(instructionTokens), locale.toString(maxContextTokens), locale.toString(smallestLimit));
}

QString extractSqlErrorAssistXml(const QString &answer) {
    QString text = answer.trimmed();
    if (text.startsWith(QLatin1String("```"))) {
        QStringList all = text.split(QLatin1Char('\n'));
        if (all.size() >= 2) {
            all.removeFirst();
            while (!all.isEmpty() && all.last().trimmed().startsWith(QLatin1String("```")))
                all.removeLast();
            text = all.join(QLatin1Char('\n')).trimmed();
        }
    }
    const qsizetype start = text.indexOf(kStartTag);
    if (start < 0)
        return text;
    const qsizetype end = text.indexOf(kEndTag);
    if (end < 0)
        return text.mid(start);
    if (end < start)
        throw std::out_of_range("the end tag stands before the start tag");
    return text.mid(start, end + kEndTag.size() - start);
}

SqlErrorAiParseResult parseSqlErrorAiResponse(const QString &answer) {
    try {
        const QString xml = extractSqlErrorAssistXml(answer);
        if (!xml.contains(kStartTag))
            return QStringLiteral("AI response did not include a <sql_error_assist> block.");
        AssistXml read;
        try {
            read = readAssistXml(xml);
        } catch (const std::invalid_argument &) {
            return QStringLiteral("Expected root element <sql_error_assist>.");
        }
        if (read.explanation.isEmpty() && read.suggestedSql.isEmpty())
            return QStringLiteral("AI response is missing both explanation and suggested SQL.");
        return SqlErrorAiSuggestion{read.explanation.isEmpty() ? QStringLiteral("No explanation provided.")
                                                               : read.explanation,
                                    read.suggestedSql};
    } catch (const std::exception &error) {
        return QStringLiteral("Could not parse AI XML: ") + QString::fromUtf8(error.what());
    }
}

} // namespace kto
