#include "acl/acl_generators/acl_task_generators.h"

#include "acl/acl_table_names.h"
#include "variables/acl_set_variable_naming.h"
#include "model/codecs/benford_task_config.h"
#include "variables/set_variable_config.h"

#include <QRegularExpression>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

QString echo(const AclTaskContext &context) { return aclStatusEchoLine(context.task.name, context.projectPath); }

// Count, Total, Statistics and Benford write their echo only when the project path names a folder.
void optionalEcho(AclLines &lines, const AclTaskContext &context,
                  const QString &completeText = QStringLiteral("  Complete >> ")) {
    if (const std::optional<AclStatusFolder> folder = aclStatusFolder(context.projectPath))
        lines.add(aclStatusEchoLine(context.task.name, *folder, completeText));
}

void extractFallback(AclLines &lines, const GenTask &task, const QString &first, const QString &second) {
    lines.add(first);
    lines.add(second);
    lines.add(QStringLiteral("EXTRACT FIELDS ALL TO ") + task.name + QStringLiteral(" OPEN"));
}

const AclField *fieldNamed(const FieldList &fields, const QString &name) {
    for (const AclField &field : fields)
        if (field.name() == name)
            return &field;
    return nullptr;
}

} // namespace

QString generateSummarizeCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Summarize data (GROUP BY)"));
    const QStringList parts = task.inputData.isEmpty() ? QStringList() : task.inputData.split(QLatin1Char('|'));
    const QStringList groups = aclListOf(aclSegment(parts, 1));
    const QStringList subtotals = aclListOf(aclSegment(parts, 2));
    const QStringList others = aclListOf(aclSegment(parts, 3));
    const bool presort = parts.size() < 4 || aclSegment(parts, 4) == QLatin1String("1");
    if (groups.isEmpty()) {
        extractFallback(lines, task, QStringLiteral("COMMENT No group by fields specified"),
                        QStringLiteral("COMMENT Please select at least one field to group by"));
        lines.add(echo(context));
        return lines.text();
    }
    lines.detail(context, QStringLiteral("COMMENT Group by fields: ") + groups.join(QStringLiteral(", ")));
    struct DatePart {
        const char *word, *suffix, *function, *extra;
    };
    static const DatePart dateParts[] = {{"year", "_Year", "year(", ")"},
                                         {"month", "_Month", "month(", ")"},
                                         {"day", "_Day", "day(", ")"},
                                         {"weekday", "_DayOfWeek", "CDOW(", ",9)"}};
    QStringList onEntries;
    for (const QString &entry : groups) {
        const QStringList pieces = entry.split(QLatin1Char(':'));
        const QString &field = pieces.at(0);
        QString written = field;
        if (pieces.size() > 1)
            for (const DatePart &part : dateParts)
                if (pieces.at(1) == QLatin1String(part.word)) {
                    const QString derived = field + QLatin1String(part.suffix);
                    const AclField *own = fieldNamed(task.availableFields, field);
                    if (fieldNamed(task.availableFields, derived) ||
                        (own && own->type().toUpper() == QLatin1String("DATETIME")))
                        written = QLatin1String(part.function) + field + QLatin1String(part.extra) +
                                  QStringLiteral(" as ") + QLatin1Char('"') + derived + QLatin1Char('"');
                }
        onEntries.append(written);
    }
    if (!subtotals.isEmpty())
        lines.detail(context, QStringLiteral("COMMENT Subtotal fields: ") + subtotals.join(QStringLiteral(", ")));
    if (!others.isEmpty())
        lines.detail(context, QStringLiteral("COMMENT Other fields included: ") + others.join(QStringLiteral(", ")));
    QString command = QStringLiteral("SUMMARIZE ON ") + onEntries.join(QLatin1Char(' '));
    if (!subtotals.isEmpty())
        command += QStringLiteral(" SUBTOTAL ") + subtotals.join(QLatin1Char(' '));
    if (!others.isEmpty())
        command += QStringLiteral(" OTHER ") + others.join(QLatin1Char(' '));
    command += QStringLiteral(" TO ") + task.name + (presort ? QStringLiteral(" PRESORT") : QString()) +
               QStringLiteral(" OPEN");
    lines.add(command);
    lines.add(echo(context));
    return lines.text();
}

QString generateRunningTotalsCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    QStringList fields, breaks;
    QList<QPair<QString, bool>> sorts; // field, descending
    bool presort = false;
    auto entriesOf = [](const QString &rest) {
        QStringList entries;
        for (const QString &entry : rest.split(QLatin1Char(',')))
            if (!entry.isEmpty())
                entries.append(entry);
        return entries;
    };
    if (!task.inputData.isEmpty())
        for (const QString &item : task.inputData.split(QLatin1Char(';'))) {
            if (item.startsWith(QLatin1String("fields:")))
                fields = entriesOf(item.mid(7));
            else if (item.startsWith(QLatin1String("break:")))
                breaks = entriesOf(item.mid(6));
            else if (item.startsWith(QLatin1String("presort:")))
                presort = item.mid(8) == QLatin1String("1");
            else if (item.startsWith(QLatin1String("sort:"))) {
                sorts.clear();
                for (const QString &entry : entriesOf(item.mid(5))) {
                    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
                    const QString word = colon > 0 ? entry.mid(colon + 1).toLower() : QString();
                    if (colon > 0 && (word == QLatin1String("asc") || word == QLatin1String("desc")))
                        sorts.append({entry.left(colon), word == QLatin1String("desc")});
                    else
                        sorts.append({entry, false});
                }
            }
        }
    const FieldList sourceFields = context.source ? context.source->availableFields : FieldList();
    if (context.source && !sourceFields.isEmpty()) {
        auto known = [&](const QString &name) { return fieldNamed(sourceFields, name) != nullptr; };
        fields.removeIf([&](const QString &name) { return !known(name); });
        breaks.removeIf([&](const QString &name) { return !known(name); });
        sorts.removeIf([&](const QPair<QString, bool> &sort) { return !known(sort.first); });
    }
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Calculate running totals"));
    if (presort && !sorts.isEmpty()) {
        const QString temporary = QStringLiteral("t_temp_") + task.name;
        QStringList described, keys;
        for (const auto &[field, descending] : sorts) {
            described.append(field + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
            keys.append(field + (descending ? QStringLiteral(" D") : QString()));
        }
        lines.detail(context, QStringLiteral("COMMENT Presorting data for running totals on fields: ") +
                                  described.join(QStringLiteral(", ")));
        lines.add(QStringLiteral("SORT ON ") + keys.join(QLatin1Char(' ')) + QStringLiteral(" TO ") + temporary);
        lines.add(QStringLiteral("OPEN ") + temporary);
    }
    if (fields.isEmpty()) {
        extractFallback(lines, task, QStringLiteral("COMMENT No field specified for running total"),
                        QStringLiteral("COMMENT Please select one or more numeric fields from the task configuration"));
        lines.add(echo(context));
        return lines.text();
    }
    lines.detail(context,
                 QStringLiteral("COMMENT Calculating running total for fields: ") + fields.join(QStringLiteral(", ")));
    if (!breaks.isEmpty())
        lines.detail(context, QStringLiteral("COMMENT Breaking on fields: ") + breaks.join(QStringLiteral(", ")));
    for (const QString &field : fields) {
        const AclField *known = context.source ? fieldNamed(sourceFields, field) : nullptr;
        const int decimals = known && known->decimals() ? *known->decimals() : 2;
        lines.add(QStringLiteral("v_RunningTotal_") + field + QStringLiteral(" = ") +
                  (decimals < 1 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, QLatin1Char('0'))));
    }
    lines.add(QString());
    lines.add(QStringLiteral("GROUP"));
    QStringList same, changed;
    for (const QString &field : breaks) {
        same.append(field + QStringLiteral(" = RECOFFSET(") + field + QStringLiteral(",-1)"));
        changed.append(field + QStringLiteral(" <> RECOFFSET(") + field + QStringLiteral(",-1)"));
    }
    QStringList extracted;
    for (const QString &field : fields) {
        const QString variable = QStringLiteral("v_RunningTotal_") + field;
        if (!breaks.isEmpty()) {
            lines.add(QLatin1Char(' ') + variable + QStringLiteral(" = ") + variable + QStringLiteral(" + ") + field +
                      QStringLiteral(" if ") + same.join(QStringLiteral(" and ")));
            lines.add(QLatin1Char(' ') + variable + QStringLiteral(" = ") + field + QStringLiteral(" if ") +
                      changed.join(QStringLiteral(" or ")));
        } else {
            lines.add(QLatin1Char(' ') + variable + QStringLiteral(" = ") + variable + QStringLiteral(" + ") + field);
        }
        extracted.append(variable + QStringLiteral(" AS \"RunningTotal_") + field + QLatin1Char('"'));
    }
    lines.add(QStringLiteral(" EXTRACT FIELDS ALL ") + extracted.join(QLatin1Char(' ')) + QStringLiteral(" TO ") +
              task.name);
    lines.add(QString());
    lines.add(QStringLiteral("END"));
    lines.add(QStringLiteral("OPEN ") + task.name);
    lines.add(echo(context));
    return lines.text();
}

namespace {

QString _statisticsCommand(const QString &field, const QString &filterText) {
    QString head = QStringLiteral("STATISTICS ON ") + field + QStringLiteral(" TO SCREEN");
    if (filterText.trimmed().isEmpty())
        return head;
    QString filter = filterText;
    QString first;
    static const QRegularExpression firstx(QStringLiteral("FIRSTX:([^\\s]+)"));
    const QRegularExpressionMatch match = firstx.match(filter);
    if (match.hasMatch()) {
        first = QStringLiteral(" FIRST ") + match.captured(1);
        filter.replace(match.captured(0), QString());
        filter = filter.trimmed();
    }
    return filter.isEmpty() ? head + first : head + QStringLiteral(" IF ") + filter + first;
}

} // namespace

QString generateStatisticsCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    const QString field = task.inputData.trimmed();
    AclLines lines;
    aclStepPrologue(lines, context,
                    QStringLiteral(" - Statistics (") + (field.isEmpty() ? QStringLiteral("not configured") : field) +
                        QLatin1Char(')'));
    if (field.isEmpty()) {
        lines.add(QStringLiteral("COMMENT No numeric field configured for Statistics"));
    } else {
        lines.add(_statisticsCommand(field, task.filter.value_or(QString())));
        for (const char *variable : {"LOW1", "HIGH1", "RANGE1", "ABS1", "AVERAGE1", "MIN1", "MAX1", "TOTAL1", "COUNT1"})
            lines.add(AclSetVariableNaming::qualify(task.name, QLatin1String(variable)) + QStringLiteral(" = ") +
                      QLatin1String(variable));
    }
    optionalEcho(lines, context);
    return lines.text();
}

QString generateTotalCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Total fields"));
    QStringList fields;
    for (const QString &entry : task.inputData.trimmed().split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            fields.append(entry.trimmed());
    const QString filter = task.filter.value_or(QString()).trimmed();
    if (fields.isEmpty())
        lines.add(QStringLiteral("COMMENT No fields configured for Total"));
    for (const QString &field : fields) {
        lines.add(QStringLiteral("TOTAL FIELDS ") + field +
                  (filter.isEmpty() ? QString() : QStringLiteral(" IF ") + filter));
        lines.add(AclTotalNaming::qualifyForTask(task.name, field) + QStringLiteral(" = TOTAL1"));
    }
    optionalEcho(lines, context);
    return lines.text();
}

QString generateCountCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Count records"));
    QString filter = task.filter.value_or(QString());
    if (filter.isEmpty()) {
        lines.add(QStringLiteral("COUNT"));
    } else {
        QString first;
        static const QRegularExpression firstx(QStringLiteral("FIRSTX:(\\d+)"));
        const QRegularExpressionMatch match = firstx.match(filter);
        if (match.hasMatch()) {
            first = QStringLiteral(" FIRST ") + match.captured(1);
            filter.replace(QStringLiteral("FIRSTX:") + match.captured(1), QString());
        }
        filter = filter.trimmed();
        lines.add(filter.isEmpty() ? QStringLiteral("COUNT") + first
                                   : QStringLiteral("COUNT") + first + QStringLiteral(" IF ") + filter);
    }
    lines.add(AclCountNaming::qualifyForTask(task.name) + QStringLiteral(" = COUNT1"));
    optionalEcho(lines, context);
    return lines.text();
}

QString generateSequenceCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Sequence numbering"));
    const QStringList parts = task.inputData.split(QLatin1Char('|'));
    const QStringList fields = aclListOf(aclSegment(parts, 1));
    const bool errorLimit = aclSegment(parts, 2).toLower() == QLatin1String("true");
    bool isNumber = false;
    int limit = aclSegment(parts, 3).toInt(&isNumber);
    if (!isNumber)
        limit = 100;
    if (!fields.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Creating sequence on: ") + fields.join(QStringLiteral(", ")));
        if (errorLimit) {
            lines.detail(context, QStringLiteral("COMMENT Including error limit: ") + QString::number(limit));
            lines.add(QStringLiteral("SEQUENCE ON ") + fields.join(QLatin1Char(' ')) + QStringLiteral(" ERRORLIMIT ") +
                      QString::number(limit) + QStringLiteral(" TO ") + task.name + QStringLiteral(" PRESORT OPEN"));
            lines.add(QStringLiteral("OPEN ") + task.name);
        } else {
            lines.add(QStringLiteral("SEQUENCE ON ") + fields.join(QLatin1Char(' ')) + QStringLiteral(" TO ") +
                      task.name + QStringLiteral(" PRESORT OPEN"));
        }
    } else {
        extractFallback(lines, task, QStringLiteral("COMMENT No fields specified for sequence operation"),
                        QStringLiteral("COMMENT Please select at least one field to sequence on"));
    }
    lines.add(echo(context));
    return lines.text();
}

QString generateCrosstabCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    aclStepPrologue(lines, context, QStringLiteral(" - Crosstab (Pivot Table)"));
    const QStringList parts = task.inputData.split(QLatin1Char('|'));
    const QStringList rows = aclListOf(aclSegment(parts, 1));
    const QStringList columns = aclListOf(aclSegment(parts, 2));
    const QStringList values = aclListOf(aclSegment(parts, 3));
    if (!rows.isEmpty() && !columns.isEmpty()) {
        lines.detail(context, QStringLiteral("COMMENT Row fields: ") + rows.join(QStringLiteral(", ")));
        lines.detail(context, QStringLiteral("COMMENT Column fields: ") + columns.join(QStringLiteral(", ")));
        if (!values.isEmpty())
            lines.detail(context, QStringLiteral("COMMENT Value fields: ") + values.join(QStringLiteral(", ")));
        lines.add(QStringLiteral("CROSSTAB ON ") + rows.join(QLatin1Char(' ')) + QStringLiteral(" COLUMNS ") +
                  columns.join(QLatin1Char(' ')) +
                  (values.isEmpty() ? QString() : QStringLiteral(" SUBTOTAL ") + values.join(QLatin1Char(' '))) +
                  QStringLiteral(" TO ") + task.name + QStringLiteral(" OPEN"));
    } else {
        lines.detail(context, QStringLiteral("COMMENT Not enough fields for CROSSTAB, falling back to SUMMARIZE"));
        lines.addBlock(generateSummarizeCode(context).chopped(1));
    }
    lines.add(echo(context));
    return lines.text();
}

namespace {

QString _benfordOutputTableFil(const GenTask &task) {
    QString table = task.outputTableName.trimmed().isEmpty() ? task.name : task.outputTableName.trimmed();
    QString extension = QStringLiteral(".FIL");
    if (table.endsWith(extension, Qt::CaseInsensitive)) {
        extension = table.right(extension.size());
        table.chop(extension.size());
    }
    return _aclQuotedToken(aclTableName(table) + extension);
}

} // namespace

QString generateBenfordAnalysisCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    const BenfordTaskConfig config = parseBenfordInputData(task.inputData);
    const QString field = config.benfordField.trimmed();
    const int count = std::clamp(config.benfordLeadingDigitCount, 1, 3);
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Benford Analysis"));
    if (!field.isEmpty())
        lines.detail(context, QStringLiteral("COMMENT Field: ") + field + QStringLiteral(", leading digits: ") +
                                  QString::number(count));
    if (context.source) {
        lines.detail(context, QStringLiteral("COMMENT This task uses data from: ") + context.source->name);
        lines.add(QStringLiteral("OPEN ") + getAclTableNameForTask(*context.source, &context.allTasks));
    }
    if (field.isEmpty()) {
        lines.add(QStringLiteral("COMMENT No numeric field configured for Benford Analysis"));
        lines.add(QStringLiteral("COMMENT Please select a numeric field and leading digit count (1, 2, or 3)"));
        optionalEcho(lines, context, QStringLiteral(" Benford Analysis not configured >> "));
        return lines.text();
    }
    lines.add(QStringLiteral("BENFORD ON ") + field + QStringLiteral(" LEADING ") + QString::number(count) +
              QStringLiteral(" TO ") + _benfordOutputTableFil(task) + QStringLiteral(" OPEN"));
    optionalEcho(lines, context);
    return lines.text();
}

QString generateSetVariableCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Set variable"));
    QList<SetVariableEntry> entries = parseSetVariableConfig(task.inputData);
    entries.removeIf([](const SetVariableEntry &entry) { return !entry.isComplete(); });
    if (entries.isEmpty()) {
        lines.add(QStringLiteral("COMMENT No variable configuration specified"));
        lines.add(QStringLiteral("COMMENT Please configure the variable name and value in the task settings"));
    }
    for (const SetVariableEntry &entry : entries) {
        lines.detail(context, QStringLiteral("COMMENT Setting variable: ") + entry.name);
        lines.add(entry.name + QStringLiteral(" = ") + entry.value);
    }
    lines.add(echo(context));
    return lines.text();
}

QString generateCommentsCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Add comments to script"));
    if (task.inputData.isEmpty()) {
        lines.add(QStringLiteral("COMMENT No comment text specified"));
        lines.add(QStringLiteral("COMMENT Please enter the comment text in the task configuration"));
    }
    for (const QString &line : task.inputData.split(QLatin1Char('\n')))
        if (!task.inputData.isEmpty() && !line.trimmed().isEmpty())
            lines.add(QStringLiteral("COMMENT ") + line);
    lines.add(echo(context));
    return lines.text();
}

} // namespace kto
