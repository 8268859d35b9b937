#include "runner/import_unread_notes.h"

#include "importers/csv/csv_unread_values.h"
#include "importers/import_data_output_fields.h"
#include "importers/import_data_table_name.h"
#include "interpreter/script_failure.h"

namespace kto {

QStringList csvImportUnreadNotes(DuckDbManager &manager, const QList<RaruzazizTask> &tasks) {
    QStringList notes;
    for (const RaruzazizTask &task : tasks) {
        if (task.type != QLatin1String("Import Data"))
            continue;
        const ImportDataInput input = parseImportDataInput(task.inputData);
        if (input.path.isEmpty())
            continue;
        const QString head = QStringLiteral("Import Data task \"") + task.name + QStringLiteral("\": ");
        try {
            const QList<ImportUnreadColumn> unread =
                countCsvUnreadValues(manager, task.getOutputFields(), input,
                                     getImportDataOutputTableName(generator::buildGeneratorTask(task, {}, {})));
            if (!unread.isEmpty())
                notes.append(head + importUnreadValuesText({.unreadColumns = unread}) + QLatin1Char('.'));
        } catch (const std::exception &error) {
            notes.append(head + QStringLiteral("the values its typed columns left empty could not be counted: ") +
                         failureText(error));
        }
    }
    return notes;
}

} // namespace kto
