#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace kto {

class ExcelImportWizardModel;
class ImportPreviewGrid;

// The Excel and Google Sheets import page's right pane: the table name, the count of the preview's rows
// and columns, and the typed preview whose column headings hold each column's type, format and decimals.
class ExcelPreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit ExcelPreviewPane(ExcelImportWizardModel &model, QWidget *parent = nullptr);

    QLineEdit *tableNameField() const { return tableField_; }
    QLabel *countLine() const { return countLine_; }
    ImportPreviewGrid *previewGrid() const { return previewGrid_; }

    // The table name field shows the model's name.
    void showTableName();
    // The count line and the preview, with a heading of settings over each column.
    void showPreview();

signals:
    // The table name was typed into (nothing else is drawn anew for it).
    void tableNameEdited();
    // A column's type changed: the whole page follows.
    void columnTypeChanged();
    // A column's format or decimals changed: the previews follow.
    void columnFormatChanged();

private:
    // The header is the caller's: working out every header again for each heading of a sheet of thousands of
    // columns took seconds.
    QWidget *columnHeading(int column, const QString &header);

    ExcelImportWizardModel &model_;
    QLineEdit *tableField_ = nullptr;
    QLabel *countLine_ = nullptr;
    QStackedWidget *previewStack_ = nullptr;
    ImportPreviewGrid *previewGrid_ = nullptr;
};

} // namespace kto
