#pragma once

#include "wizards/excel_import_wizard_model.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kto {

// The Excel and Google Sheets import page's left pane: the workbook's path (or the sheet's link) with its
// folder and reload buttons and the note under it, the sheet menu, the header switch and the rows to skip,
// over the raw rows with the skipped ones shaded. The page loads what the pane asks for.
class ExcelOptionsPane : public QWidget {
    Q_OBJECT
public:
    // googleSheets: the path is a sheet's link; duckDbPath (when not blank): the project whose variables and
    // secrets F2 offers in the path.
    ExcelOptionsPane(ExcelImportWizardModel &model, bool googleSheets, QString duckDbPath, QWidget *parent = nullptr);

    QLineEdit *pathField() const { return pathField_; }
    QLabel *pathNote() const { return pathNote_; }
    QToolButton *folderButton() const { return folderButton_; }
    QComboBox *sheetMenu() const { return sheetMenu_; }
    QCheckBox *headerSwitch() const { return headerSwitch_; }
    QLineEdit *ignoreRowsField() const { return ignoreField_; }
    QTableWidget *rawTable() const { return rawTable_; }

    // The path field shows the model's path.
    void showPath();
    // The folder and reload buttons (waiting while the page loads), the path field's frame and the note.
    void refreshPathControls(bool loading);
    // The sheet menu, the header switch and the rows to skip as the model has them.
    void showOptions();
    // The raw rows, the skipped ones shaded.
    void showRawRows();

signals:
    // The path was typed into; the page's title follows it.
    void pathEdited();
    // Enter in the path field, leaving it, and the reload button, each with the field's text.
    void pathEntered(const QString &path);
    void pathLeft(const QString &path);
    void reloadRequested(const QString &path);
    void pickRequested();
    void sheetChosen(const QString &sheet);
    // The header switch or the rows to skip changed the model.
    void optionsChanged();

private:
    QWidget *buildFileCard();
    QWidget *buildOptionsCard();
    QWidget *buildRawCard();

    ExcelImportWizardModel &model_;
    bool googleSheets_;
    QString duckDbPath_;
    QLineEdit *pathField_ = nullptr;
    QLabel *pathNote_ = nullptr;
    QToolButton *folderButton_ = nullptr;
    QToolButton *reloadButton_ = nullptr;
    QComboBox *sheetMenu_ = nullptr;
    QCheckBox *headerSwitch_ = nullptr;
    QLineEdit *ignoreField_ = nullptr;
    QStackedWidget *rawStack_ = nullptr;
    QLabel *rawNote_ = nullptr; // in place of the rows: none in the sheet, or why it cannot be read
    QTableWidget *rawTable_ = nullptr;
};

} // namespace kto
