#pragma once

#include "project/objects/table_properties.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace kto {

class DuckDbManager;

// "Table Properties — <table>": size, creation, Benford facts, the creating flow or script and the
// creation statement, and the table's fields, whose names and types can be edited and saved.
class TablePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    struct Links {
        std::function<void(const QString &flowId, const std::optional<QString> &name)> openFlow;
        std::function<void(const QString &scriptId, const std::optional<QString> &name)> openScript;
        std::function<void()> tableChanged; // after a saved schema change
    };
    TablePropertiesDialog(const TablePropertiesFacts &facts, Links links, DuckDbManager &manager,
                          const QString &projectPath, QWidget *parent = nullptr);

    const QList<TableSchemaColumnEdit> &columns() const { return columns_; }
    // Replaces one column's pending edit (as the edit-field dialog returns it).
    void setColumn(int index, const TableSchemaColumnEdit &column);
    // Checks the names, fills missing date formats, asks about lossy conversions, then rebuilds the table;
    // true when it was rebuilt.
    bool saveSchema();

private:
    void editColumn(int index);
    void refreshGrid();
    bool confirmWarnings(const QStringList &warnings);

    QString tableName_;
    QString projectPath_;
    DuckDbManager &manager_;
    Links links_;
    QList<TableSchemaColumnEdit> columns_;
    QTableWidget *grid_;
    QPushButton *save_;
    QPushButton *reloadButton_ = nullptr;
};

// Reloads a table from its stored creation command: asks first ("Reload table data?"; `confirm` answers
// instead of the dialog when given), then runs the command off the UI thread and reports the outcome on
// `view`; the old table stays when the command fails. `tableChanged` follows a successful reload.
void reloadTableData(QWidget *view, DuckDbManager &manager, const QString &projectPath, const QString &tableName,
                     const QString &creationSql, const std::function<void()> &tableChanged,
                     const std::function<bool(QWidget *, const QString &)> &confirm = {});

// "Edit field": one column's name and type, with the date format a text column is read in.
class EditColumnDialog : public QDialog {
    Q_OBJECT
public:
    // samples gives the column's text values for guessing a format; it may throw.
    EditColumnDialog(const TableSchemaColumnEdit &column, const QStringList &otherNames,
                     std::function<QStringList()> samples, QWidget *parent = nullptr);
    // The edited record once accepted.
    const TableSchemaColumnEdit &column() const { return column_; }
    QLineEdit *nameField() const { return name_; }
    QComboBox *typeList() const { return type_; }
    QComboBox *dateFormatList() const { return dateFormat_; }
    QComboBox *dateTimeFormatList() const { return dateTimeFormat_; }
    QString errorText() const;

private:
    void typeChosen();
    void submit();

    TableSchemaColumnEdit column_;
    QStringList otherNames_;
    std::function<QStringList()> samples_;
    QLineEdit *name_;
    QComboBox *type_;
    QComboBox *dateFormat_;
    QComboBox *dateTimeFormat_;
    QLabel *error_;
    QFormLayout *form_;
};

} // namespace kto
