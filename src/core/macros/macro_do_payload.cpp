/*
 * Converts a macro call between JSON, DO MACRO text and a calling configuration. To generate SQL,
 * a task's input data is parsed, its loop settings are completed and the statement is written; the
 * loop and plain routes both end in formatDoMacroSql. Read back, a statement becomes a payload,
 * whose mappings and bindings can be merged with the stored macro's contracts. A loop is not
 * unrolled in the text: a separate query fetches the driver rows, and another step turns a row
 * into field values. Writer and reader share one grammar, so a changed clause has to be changed in
 * both.
 */
#include "macros/macro_do_payload.h"

#include "macros/macro_field_mapper.h"
#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"
#include "text/sql_text.h"
#include "text/json.h"

#include <QRegularExpression>

namespace kto {

using namespace macro_json;
using GenTask = generator::RaruzazizTask;

namespace {

// An absent value, an empty one and one of white space alone all count as blank, so callers may
// dereference the optional after this test.
bool notBlank(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

struct Literal {
    QString value;
    qsizetype end = 0; // just after the closing quote, in the text that was read
};

// A single- or double-quoted literal after optional white space; a doubled quote stands for one.
std::optional<Literal> readLiteral(const QString &text) {
    // The index runs over the text as given, leading white space included, so that the returned
    // end can be passed straight to mid() on the same text.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    if (i >= text.size() || (text[i] != QLatin1Char('\'') && text[i] != QLatin1Char('"')))
        return std::nullopt;
    const QChar quote = text[i++];
    QString value;
    while (i < text.size()) {
        if (text[i] == quote) {
            // Two quotes in a row are content, one quote closes. For 'it''s' the value is it's and
            // end is 7, the length of the whole literal. The other kind of quote needs no
            // doubling.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                value += quote;
                i += 2;
                continue;
            }
            return Literal{value, i + 1};
        }
        value += text[i++];
    }
    // The text ran out before a closing quote, so an unterminated literal is refused rather than
    // returned in part.
    return std::nullopt;
}

// The keyword at the start of the text, followed by a blank, a tab or the end; the rest after it.
std::optional<QString> afterKeyword(const QString &text, const QString &keyword) {
    if (!text.startsWith(keyword, Qt::CaseInsensitive))
        return std::nullopt;
    const QString rest = text.mid(keyword.size());
    // This keeps a longer word from matching: MAPPING does not count as MAP. A quote directly
    // after the keyword is refused too, so FROM'x' is not a clause while FROM 'x' is.
    if (!rest.isEmpty() && rest[0] != QLatin1Char(' ') && rest[0] != QLatin1Char('\t'))
        return std::nullopt;
    return rest;
}

// Keeps three outcomes apart: unreadable text, which makes the statement reader give up; readable
// JSON that is no object, such as [1], which it skips; and an object, whose entries it takes over.
struct JsonClause {
    bool readable = true;
    Json object; // null unless the literal held a JSON object
};

JsonClause jsonClause(const QString &literal) {
    const Json value = parseJson(literal);
    if (value.is_discarded())
        return {false, {}};
    return {true, value.is_object() ? value : Json()};
}

QString sqlLiteral(const QString &text) { return duckDbSqlStringLiteral(text); }

} // namespace

// ---- JSON form -----------------------------------------------------------------------------------------

Json MacroDoPayload::toJson() const {
    // The id and the output table are written even when empty. The other keys are left out when
    // blank, empty or without a loop, and fromJson copes with their absence.
    Json json = Json::object();
    json["macroId"] = toStd(macroId);
    json["outputTable"] = toStd(outputTable);
    if (notBlank(fromTable))
        json["fromTable"] = toStd(*fromTable);
    if (!fieldMappings.isEmpty())
        json["fieldMappings"] = textMapToJson(fieldMappings);
    if (!fieldValues.isEmpty())
        json["fieldValues"] = textMapToJson(fieldValues);
    if (notBlank(loopValueField))
        json["loopValueField"] = toStd(*loopValueField);
    if (loopMode != MacroLoopMode::none)
        json["loopMode"] = toStd(MacroLoopConfig::modeToWire(loopMode));
    if (!parameters.isEmpty())
        json["parameters"] = bindingsToJson(parameters);
    return json;
}

MacroDoPayload MacroDoPayload::fromJson(const Json &map) {
    MacroDoPayload payload;
    // Gives none only for a missing key. A key that is present with an empty text therefore wins
    // over the value_or fallbacks below.
    auto text = [&map](const char *key) -> std::optional<QString> {
        auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional<QString>(textForm(*it));
    };
    // The payload may wrap a full calling configuration under "macroCall". Its id and name then
    // stand in for a missing "macroId" and "outputTable", and the mappings and parameters come
    // from the configuration, not from the top-level keys.
    if (auto call = map.find("macroCall"); call != map.end() && call->is_object()) {
        // The object is put back under its key and dumped, because parse() takes text with that
        // outer key, not a JSON value.
        const MacroCallingConfig config = MacroCallingConfig::parse(dumpJson(Json{{"macroCall", *call}}));
        payload.macroId = text("macroId").value_or(config.macroId);
        payload.outputTable = text("outputTable").value_or(config.macroName);
        payload.fromTable = text("fromTable");
        payload.fieldMappings = config.fieldMappings;
        payload.parameters = config.parameters;
        return payload;
    }
    if (auto it = map.find("fieldMappings"); it != map.end())
        payload.fieldMappings = nonEmptyTextEntries(*it);
    if (auto it = map.find("fieldValues"); it != map.end())
        payload.fieldValues = keyedTextEntries(*it);
    if (auto it = map.find("parameters"); it != map.end())
        payload.parameters = bindingEntries(*it);
    payload.macroId = text("macroId").value_or(QString());
    payload.outputTable = text("outputTable").value_or(QString());
    payload.fromTable = text("fromTable");
    payload.loopValueField = text("loopValueField");
    payload.loopMode = MacroLoopConfig::_modeFromJson(text("loopMode").value_or(QString()));
    return payload;
}

// ---- statement writer and reader -----------------------------------------------------------------------

QString MacroDoPayload::formatDoMacroSql(const QString &commentDetail, const QString &macroId,
                                         const QString &outputTable, const std::optional<QString> &fromTable,
                                         const TextMap &fieldMappings, const MacroBindingMap &parameters,
                                         const MacroDoFormatOptions &options) {
    QString sql;
    if (commentDetail == QLatin1String("high")) {
        // The label falls back to the output table only when it is absent, whereas the macro label
        // below also does so when it is blank.
        const QString taskLabel = options.taskLabel.value_or(outputTable);
        const QString macroLabel = notBlank(options.macroLabel) ? options.macroLabel->trimmed() : outputTable;
        sql += sqlCommentLine(QStringLiteral("Task: ") + taskLabel + QStringLiteral(" - Macro \"") + macroLabel +
                              QLatin1Char('"'));
        sql += sqlCommentLine(QStringLiteral("macroId: ") + macroId);
        if (fromTable && !fromTable->isEmpty())
            sql += sqlCommentLine(QStringLiteral("upstream table: ") + *fromTable);
        sql += sqlCommentLine(
            QStringLiteral("Contracts loaded at run time from kto_meta.macros; only mappings/params are stored here"));
    }
    // The id and OUTPUT have to come first and in this order, since the reader expects them there.
    // It accepts the clauses after them in any order.
    sql += QStringLiteral("DO MACRO ") + sqlLiteral(macroId) + QLatin1Char('\n');
    sql += QStringLiteral("  OUTPUT ") + sqlLiteral(outputTable) + QLatin1Char('\n');
    if (notBlank(fromTable))
        sql += QStringLiteral("  FROM ") + sqlLiteral(*fromTable) + QLatin1Char('\n');
    if (!fieldMappings.isEmpty())
        sql += QStringLiteral("  MAP ") + sqlLiteral(dumpJson(textMapToJson(fieldMappings))) + QLatin1Char('\n');
    // LOOP_FIELD is written only inside this branch, so a loop field given without a loop mode
    // does not reach the statement.
    if (options.loopMode != MacroLoopMode::none) {
        sql += QStringLiteral("  LOOP_MODE ") + sqlLiteral(MacroLoopConfig::modeToWire(options.loopMode)) +
               QLatin1Char('\n');
        if (notBlank(options.loopValueField))
            sql += QStringLiteral("  LOOP_FIELD ") + sqlLiteral(options.loopValueField->trimmed()) + QLatin1Char('\n');
    }
    if (!parameters.isEmpty())
        sql += QStringLiteral("  PARAM ") + sqlLiteral(dumpJson(bindingsToJson(parameters))) + QLatin1Char('\n');
    return sql + QStringLiteral(";\n");
}

std::optional<MacroDoPayload> MacroDoPayload::tryParseDoMacroOnlyStatement(const QString &input) {
    // The helpers may throw on odd input. A standard exception is treated like text that does not
    // match, which lets callers try this reader on any SQL.
    try {
        // Blank lines and comment lines go first, so the heading written for the detail "high"
        // does not hide the statement. The rest is joined with blanks, which keeps words from
        // neighbouring lines apart and spares afterKeyword from handling line breaks.
        QStringList kept;
        for (const QString &rawLine : input.split(QLatin1Char('\n'))) {
            const QString line = rawLine.trimmed();
            if (!line.isEmpty() && !line.startsWith(QLatin1String("--")))
                kept << line;
        }
        QString text = kept.join(QLatin1Char(' ')).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // One closing semicolon is dropped. Any further one stays in the text and fails the clause
        // matching below, which is how a text of two statements is refused.
        if (text.endsWith(QLatin1Char(';')))
            text = text.chopped(1).trimmed();
        static const QRegularExpression head(QStringLiteral("^DO\\s+MACRO\\s+"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = head.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        // The pattern is anchored at the start, so the length of the match is also the offset of
        // the text behind it.
        QString rest = text.mid(match.capturedLength()).trimmed();
        const std::optional<Literal> id = readLiteral(rest);
        if (!id)
            return std::nullopt;
        rest = rest.mid(id->end).trimmed();
        // Nothing follows the literal, so this is the short form, in which the literal holds the
        // whole payload as JSON: DO MACRO '{"macroId": "a", "outputTable": "T"}'.
        if (rest.isEmpty()) {
            const Json json = parseJson(id->value);
            if (!json.is_object())
                return std::nullopt;
            return fromJson(json);
        }
        MacroDoPayload payload;
        payload.macroId = id->value;
        // OUTPUT is mandatory and must follow the id directly; a FROM or MAP placed before it
        // makes the whole text no match.
        const std::optional<QString> afterOutput = afterKeyword(rest, QStringLiteral("OUTPUT"));
        if (!afterOutput)
            return std::nullopt;
        const std::optional<Literal> output = readLiteral(*afterOutput);
        if (!output)
            return std::nullopt;
        payload.outputTable = output->value;
        rest = afterOutput->mid(output->end);
        static const QStringList keywords = {"FROM", "VALUES", "MAP", "PARAM", "LOOP_MODE", "LOOP_FIELD"};
        // Each round takes one keyword and its literal off the front, so the rest gets shorter and
        // the loop ends. Anything left that is not a known clause rejects the whole statement.
        while (!(rest = rest.trimmed()).isEmpty()) {
            std::optional<QString> clause;
            QString keyword;
            for (const QString &candidate : keywords)
                if ((clause = afterKeyword(rest, candidate))) {
                    keyword = candidate;
                    break;
                }
            if (!clause)
                return std::nullopt;
            const std::optional<Literal> literal = readLiteral(*clause);
            if (!literal)
                return std::nullopt;
            // The literal was read from the clause text, so its end is an offset into that text
            // and not into the old rest.
            rest = clause->mid(literal->end);
            const QString &value = literal->value;
            if (keyword == QLatin1String("FROM")) {
                payload.fromTable = value;
            } else if (keyword == QLatin1String("LOOP_MODE")) {
                payload.loopMode = MacroLoopConfig::_modeFromJson(value);
            } else if (keyword == QLatin1String("LOOP_FIELD")) {
                payload.loopValueField = value;
            } else {
                const JsonClause json = jsonClause(value);
                if (!json.readable)
                    return std::nullopt;
                if (json.object.is_null())
                    continue;
                // Entries are added one by one, so a repeated clause extends the earlier one: MAP
                // '{"a": "X"}' followed by MAP '{"b": "Y"}' gives both fields. A repeated FROM,
                // LOOP_MODE or LOOP_FIELD replaces the earlier value instead.
                if (keyword == QLatin1String("MAP"))
                    for (const auto &[key, column] : nonEmptyTextEntries(json.object))
                        payload.fieldMappings.insert(key, column);
                else if (keyword == QLatin1String("VALUES"))
                    for (const auto &[key, fixed] : keyedTextEntries(json.object))
                        payload.fieldValues.insert(key, fixed);
                else
                    for (const auto &[key, binding] : bindingEntries(json.object))
                        payload.parameters.insert(key, binding);
            }
        }
        return payload;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// ---- calling configuration -----------------------------------------------------------------------------

MacroLoopConfig MacroDoPayload::runtimeLoopConfig() const {
    // The statement has no clause for the source column; it is looked up through the mapping of
    // the loop field. With LOOP_FIELD 'm_In' and MAP '{"m_In": "Vendor"}' the target is m_In and
    // the source column is Vendor. Without a loop field the source column keeps its default.
    MacroLoopConfig loop;
    loop.mode = loopMode;
    loop.driverTable = fromTable.value_or(QString()).trimmed();
    loop.targetInputField = loopValueField.value_or(QString()).trimmed();
    if (!loop.targetInputField.isEmpty())
        loop.sourceColumn = fieldMappings.value(loop.targetInputField).trimmed();
    return loop;
}

MacroCallingConfig MacroDoPayload::toCallingSkeleton() const {
    MacroCallingConfig config;
    config.macroId = macroId;
    // The output table only holds the place of the name: loadCallingSnapshot takes the name, like
    // the id, from the stored record. The loop is not set here; runtimeLoopConfig() supplies it.
    config.macroName = outputTable;
    config.fieldMappings = fieldMappings;
    config.parameters = parameters;
    config.fieldValues = fieldValues;
    config.loopValueField = loopValueField.value_or(QString());
    return config;
}

std::optional<MacroCallingConfig> MacroDoPayload::resolveCallingConfig(DuckDbManager &manager,
                                                                       const QString &projectPath) const {
    return MacroContractLoader::loadCallingSnapshot(manager, projectPath, macroId, toCallingSkeleton());
}

QString MacroDoPayload::generateDoMacroSql(const GenTask &task, const std::optional<QString> &upstreamTable,
                                           const QString &commentDetail) {
    MacroCallingConfig config = MacroCallingConfig::parse(task.inputData);
    // A loop is completed on a copy before writing. The upstream table found for this run replaces
    // the configured driver table, which stays in force when there is none.
    if (config.loop.mode != MacroLoopMode::none) {
        MacroLoopConfig loop = config.loop;
        if (notBlank(upstreamTable))
            loop.driverTable = *upstreamTable;
        // The statement names the loop's input field, not its column. When only the column is
        // configured, the field is found by searching the mappings backwards; if that finds
        // nothing, the target stays blank and no LOOP_FIELD is written.
        if (loop.targetInputField.trimmed().isEmpty() && !loop.sourceColumn.trimmed().isEmpty())
            if (const std::optional<QString> target =
                    MacroLoopConfig::targetInputFieldForSourceColumn(config.fieldMappings, loop.sourceColumn))
                loop.targetInputField = *target;
        config = config.copyWith(loop);
    }
    return MacroLoopSqlGenerator::generateDoMacroSqlWithLoop(commentDetail, config, upstreamTable, task);
}

// ---- row loop ------------------------------------------------------------------------------------------

QString MacroLoopSqlGenerator::generateDoMacroSqlWithLoop(const QString &commentDetail,
                                                          const MacroCallingConfig &config,
                                                          const std::optional<QString> &upstreamTable,
                                                          const GenTask &task) {
    // Without a loop the formatter writes the heading itself, so the comment detail is passed on
    // to it unchanged.
    if (config.loop.mode == MacroLoopMode::none) {
        MacroDoFormatOptions options;
        options.taskLabel = task.name;
        options.macroLabel = config.macroName;
        return MacroDoPayload::formatDoMacroSql(commentDetail, config.macroId, task.name, upstreamTable,
                                                config.fieldMappings, config.parameters, options);
    }
    QString sql;
    const MacroLoopConfig &loop = config.loop;
    if (commentDetail == QLatin1String("high")) {
        const QString label = config.macroName.trimmed().isEmpty() ? task.name : config.macroName.trimmed();
        const QString driver = loop.driverTable.trimmed().isEmpty() ? upstreamTable.value_or(QString()).trimmed()
                                                                    : loop.driverTable.trimmed();
        // Builds the place the loop reads from, for the heading only: driver Orders and column
        // Vendor give "distinct row on Orders.Vendor → m_In". Without a column the table stands
        // alone.
        QString where = driver;
        if (!loop.sourceColumn.trimmed().isEmpty())
            where += QLatin1Char('.') + loop.sourceColumn.trimmed();
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Macro \"") + label +
                              QStringLiteral("\" (loop)"));
        sql += sqlCommentLine(QStringLiteral("macroId: ") + config.macroId);
        sql += sqlCommentLine(
            QStringLiteral("Loop: ") +
            (loop.mode == MacroLoopMode::distinctRow ? QStringLiteral("distinct row") : QStringLiteral("every row")) +
            QStringLiteral(" on ") + where + QStringLiteral(" → ") + loop.targetInputField.trimmed() +
            QStringLiteral(" (expanded at run time)"));
    }
    MacroDoFormatOptions options;
    options.loopMode = loop.mode;
    if (!loop.targetInputField.trimmed().isEmpty())
        options.loopValueField = loop.targetInputField.trimmed();
    // The loop heading is already in sql, so the detail "none" keeps the formatter from adding its
    // plain heading a second time.
    return sql + MacroDoPayload::formatDoMacroSql(QStringLiteral("none"), config.macroId, task.name, upstreamTable,
                                                  config.fieldMappings, config.parameters, options);
}

QString MacroLoopSqlGenerator::buildDriverRowsQuery(const MacroLoopConfig &loop) {
    const QString driver = loop.driverTable.trimmed();
    if (driver.isEmpty() || loop.mode == MacroLoopMode::none)
        return {};
    // Numbers the driver's rows in the order the scan yields them, as OVER () names no order of
    // its own. Both variants sort by this number, so the limit cuts off the end of that sequence.
    const QString base =
        QStringLiteral("SELECT *, row_number() OVER () AS __kto_loop_ord FROM ") + quoteTableName(driver);
    const QString limit = QString::number(kDriverRowLimit);
    if (loop.mode == MacroLoopMode::everyRow)
        return QStringLiteral("SELECT * FROM (") + base +
               QStringLiteral(") AS __kto_loop_base ORDER BY __kto_loop_ord LIMIT ") + limit;
    // Keeps the first row for each value of the source column. Values A, B, A get the order
    // numbers 1, 2, 3 and the partition numbers 1, 1, 2, so rows 1 and 2 remain. Nulls share one
    // partition and give one row. The limit applies after this, so it counts distinct values, not
    // driver rows.
    return QStringLiteral("SELECT * FROM (SELECT *, row_number() OVER (PARTITION BY ") +
           quoteFieldName(loop.sourceColumn.trimmed()) +
           QStringLiteral(" ORDER BY __kto_loop_ord) AS __kto_loop_rn FROM (") + base +
           QStringLiteral(
               ") AS __kto_loop_base) AS __kto_loop_src WHERE __kto_loop_rn = 1 ORDER BY __kto_loop_ord LIMIT ") +
           limit;
}

ResultRows MacroLoopSqlGenerator::fetchDriverRows(DuckDbManager &manager, const QString &projectPath,
                                                  const MacroLoopConfig &loop) {
    const QString query = buildDriverRowsQuery(loop);
    // An empty query means there is nothing to loop over, and the project is then not even opened.
    if (query.isEmpty())
        return {};
    manager.ensureOpen(projectPath);
    return manager.querySingleStatement(query);
}

TextMap MacroLoopSqlGenerator::fieldLiteralsForRow(const ResultRow &row, const TextMap &fieldMappings) {
    TextMap values;
    for (const auto &[field, rawColumn] : fieldMappings) {
        const QString column = rawColumn.trimmed();
        // A field mapped to a blank column is left out of the result, while a null value below
        // still gives the field an entry with empty text. Callers can tell the two apart by
        // looking for the key.
        if (column.isEmpty())
            continue;
        const QVariant value = row.value(column);
        values.insert(field, value.isNull() ? QString() : value.toString());
    }
    return values;
}

} // namespace kto
