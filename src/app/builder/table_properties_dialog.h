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
    // the reading and the rebuild run off the UI thread, and schemaSaved says whether it was rebuilt.
    void saveSchema();
    bool saving() const { return saving_; }
    void reject() override;

signals:
    void schemaSaved(bool rebuilt);

private:
    void editColumn(int index);
    void refreshGrid();
    bool confirmWarnings(const QStringList &warnings);
    void applySchema();
    void setSaving(bool saving);
    void finishSave(bool rebuilt);
    std::function<QStringList()> samplesOf(const QString &storedName) const;

    QString tableName_;
    QString projectPath_;
    DuckDbManager &manager_;
    Links links_;
    QList<TableSchemaColumnEdit> columns_;
    QTableWidget *grid_;
    QPushButton *save_;
    QPushButton *close_ = nullptr;
    QPushButton *reloadButton_ = nullptr;
    bool saving_ = false;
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
    // samples gives the column's text values for guessing a format; it may throw, and it is called off
    // the UI thread.
    EditColumnDialog(const TableSchemaColumnEdit &column, const QStringList &otherNames,
                     std::function<QStringList()> samples, QWidget *parent = nullptr);
    // The edited record once accepted.
    const TableSchemaColumnEdit &column() const { return column_; }
    QLineEdit *nameField() const { return name_; }
    QComboBox *typeList() const { return type_; }
    QComboBox *dateFormatList() const { return dateFormat_; }
    QComboBox *dateTimeFormatList() const { return dateTimeFormat_; }
    QString errorText() const;
    // While the column's values are read for a format guess.
    bool readingSamples() const { return readingSamples_; }

private:
    void typeChosen();
    void showFormats();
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
    QPushButton *ok_ = nullptr;
    bool readingSamples_ = false;
    int samplesRequest_ = 0;
};

} // namespace kto
