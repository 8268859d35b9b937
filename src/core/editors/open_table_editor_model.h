#pragma once

#include "editors/task_edit_apply.h"
#include "model/settings/app_mode.h"
#include "model/task/raruzaziz_task.h"

#include <optional>

namespace kto {

class DuckDbManager;

// Where the Open Table editor takes its tables from: the open Korvel project, or the ACL project file.
struct OpenTableSource {
    AppMode mode = AppMode::Quindle;
    QString aclProjectPath;
    QString projectDatabasePath;
};

// The Open Table editor without its widgets. The loads are plain calls that may run on a worker thread
// (they only touch the project database through its manager); their results are handed back to the
// model on the UI thread.
class OpenTableEditorModel {
public:
    struct TableList {
        QStringList names;
        QString error; // set instead of the names when the list cannot be had
    };
    struct FieldLoad {
        FieldList fields;
        QString error;
    };

    // The project's tables in the order the source gives them, without flow temporary tables (Korvel)
    // or "task" and "t_temp" tables (ACL). Never throws.
    static TableList loadTables(DuckDbManager &manager, const OpenTableSource &source);
    // The table's fields through the one field loader (Korvel) or the project's layout (ACL).
    static FieldLoad loadFields(DuckDbManager &manager, const OpenTableSource &source, const QString &table);

    OpenTableEditorModel(QString title, QString tableName, OpenTableSource source);

    const OpenTableSource &source() const { return source_; }
    const QString &selectedTable() const { return selected_; }
    const QStringList &tables() const { return tables_; }
    const FieldList &fields() const { return fields_; }
    const QString &errorText() const { return error_; }
    bool tablesLoading() const { return tablesLoading_; }
    bool fieldsLoading() const { return fieldsLoading_; }

    void beginTableLoad();
    // Applies the list and the selection rule; returns the table whose fields are to load next, if any.
    std::optional<QString> finishTableLoad(const TableList &list);
    // Makes the table the selection; returns it when its fields are to load.
    std::optional<QString> selectTable(const QString &table);
    void beginFieldLoad();
    void finishFieldLoad(const FieldLoad &load);

    // "No tables available in ..." for the mode.
    QString emptyListText() const;
    // "Korvel Table" or "ACL Table".
    QString chooserCaption() const;
    // The title as given, the selection and the fields loaded now.
    TaskEditResult saveResult() const;

private:
    QString title_;
    QString selected_;
    OpenTableSource source_;
    QStringList tables_;
    FieldList fields_;
    QString error_;
    bool tablesLoading_ = false;
    bool fieldsLoading_ = false;
};

} // namespace kto
