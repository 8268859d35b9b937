#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kto {

class RaruzazizTask;
class ReportReaderController;

// Why the definition cannot be written as an ACL IMPORT PRINT command: a table name, source path, field
// name or test literal holding a double quote or a line break, which the command's quoted values cannot
// carry. None when it can be written.
std::optional<QString> printReportAclCommandProblem(const ReportReaderController &controller);

// What the command's record tests do with line filters other than an Exact match, which it writes as the
// literal test of their text: one sentence per kind of line with fields whose filter is such, naming it and
// counting the lines ACL keeps against those the reader keeps; empty when every filter carries.
QStringList printReportAclFilterNotes(const ReportReaderController &controller);

// The one-line ACL IMPORT PRINT command of the definition: the source clause, then for data, header and
// footer lines that have fields, in that order, the record's literal test and one FIELD clause per field.
// Throws std::runtime_error with printReportAclCommandProblem's message when the definition cannot be written.
QString generatePrintReportAclCode(const ReportReaderController &controller);

// Where the FIELD clause of the named field stands in a command: its start and length, the first match
// when several fields share the name; none when the command has no such clause.
std::optional<std::pair<qsizetype, qsizetype>> findPrintReportAclFieldClause(const QString &code,
                                                                             const QString &fieldName);

// The IMPORT PRINT command of a stored definition, read against its report file (UTF-8, else Latin-1);
// *tableName receives the table it imports to. Throws std::runtime_error ("Report file not found: " +
// path, or the definition's own failure).
// *filterNotes receives printReportAclFilterNotes of the definition.
QString printReportAclCodeFromJson(const QString &json, QString *tableName = nullptr,
                                   QStringList *filterNotes = nullptr);

// The IMPORT PRINT command of every Import Data task with a print report definition, by task id. A task
// whose definition or report file cannot be read, or whose command cannot be written, is left out with a
// printed diagnostic; its step then says the code was not generated.
// *filterNotes receives each task's filter notes, led by the task's name.
QHash<QString, QString> buildPrintReportAclCodeByTaskId(const QList<RaruzazizTask> &tasks,
                                                        QStringList *filterNotes = nullptr);

} // namespace kto
