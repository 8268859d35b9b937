/*
 * Shows the target table's name, a count line and a typed preview, and lets the user set the type
 * and format of each shown column. Edits go straight into the ExcelImportWizardModel, held by
 * reference, and a signal follows; the pane does not redraw itself but waits for showTableName or
 * showPreview. showPreview builds new headings through columnHeading and formats each shown cell
 * by its column's present settings, so heading and cells agree after every call.
 */
#include "wizards/excel_preview_pane.h"

#include "project/import_preview_cell_format.h"
#include "theme/app_theme.h"
#include "wizards/excel_import_widgets.h"
#include "wizards/excel_import_wizard_model.h"
#include "wizards/import_wizard_common.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kto {

// Only the title is read from the model here, by its mode. The name field, the count line and the
// grid stay empty until the show methods are called.
ExcelPreviewPane::ExcelPreviewPane(ExcelImportWizardModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(model_.mode() == ExcelImportScreenMode::aclProjectTable
                                        ? QStringLiteral("ACL Zivavador Project")
                                        : QStringLiteral("Korvel Project")));
    auto *nameCard = importCard();
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(14, 10, 14, 12);
    nameLayout->addWidget(importSmallLabel(QStringLiteral("Table name")));
    tableField_ = new QLineEdit;
    tableField_->setPlaceholderText(QStringLiteral("my_import_table"));
    // Only typing arrives here, not the setText in showTableName, so a redraw does not write back
    // to the model.
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setTableName(text);
        emit tableNameEdited();
    });
    nameLayout->addWidget(tableField_);
    layout->addWidget(nameCard);

    auto *countCard = importCard();
    auto *countLayout = new QHBoxLayout(countCard);
    countLayout->setContentsMargins(14, 10, 14, 10);
    auto *preview = new QLabel(QStringLiteral("Column preview"));
    QFont bold = preview->font();
    bold.setBold(true);
    preview->setFont(bold);
    countLayout->addWidget(preview);
    countLayout->addStretch(1);
    countLine_ = importSmallLabel(QString());
    countLayout->addWidget(countLine_);
    layout->addWidget(countCard);

    auto *gridCard = importCard();
    auto *gridLayout = new QVBoxLayout(gridCard);
    gridLayout->setContentsMargins(8, 8, 8, 8);
    previewStack_ = new QStackedWidget;
    // The note must be added first: showPreview selects page 0 for no data and page 1 for the
    // grid.
    previewStack_->addWidget(excelImportCentredNote(QStringLiteral("No data to preview")));
    previewGrid_ = new ImportPreviewGrid(148);
    previewStack_->addWidget(previewGrid_);
    gridLayout->addWidget(previewStack_);
    layout->addWidget(gridCard, 1);
}

// An equal text is not set again, which keeps the cursor in place while the user types the name.
void ExcelPreviewPane::showTableName() {
    if (tableField_->text() != model_.tableName())
        tableField_->setText(model_.tableName());
}

void ExcelPreviewPane::showPreview() {
    const QStringList headers = model_.previewColumnHeaders();
    const TextGrid rows = model_.previewDataRows();
    // Columns past the limit get no heading and no cells, but the count line's note is still given
    // the full number of headers.
    const int shownColumns = int(std::min(headers.size(), kImportPreviewShownColumns));
    countLine_->setText(model_.previewCountLine() + importPreviewShownColumnsNote(headers.size()));
    previewStack_->setCurrentIndex(headers.isEmpty() ? 0 : 1);
    // Without headers the grid is hidden behind the note and keeps its former contents until the
    // next call that has some.
    if (headers.isEmpty())
        return;
    QList<ImportPreviewGrid::Column> columns;
    QList<QStringList> shown;
    for (int c = 0; c < shownColumns; ++c)
        // A date-time column is as wide as the CSV wizard's, so its format box shows "YYYY-MM-DD HH:mm:ss" whole.
        columns.append({columnHeading(c, headers.at(c)),
                        model_.columnType(c) == ExcelPreviewColumnType::dateTime ? 200 : 124,
                        model_.columnType(c) == ExcelPreviewColumnType::ignore});
    // The cells are formatted in the same column order and up to the same limit as the headings,
    // so each one lands under its own heading.
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int c = 0; c < shownColumns; ++c) {
            const ExcelPreviewColumnType type = model_.columnType(c);
            // An ignored column is still shown, formatted as plain text under the "string" key.
            const QString key =
                type == ExcelPreviewColumnType::ignore ? QStringLiteral("string") : excelPreviewTypeKey(type);
            // At most one of the three optional settings is filled: a numeric column passes only
            // its decimals, a date column only its date format. value(c) yields an empty string
            // where a row is shorter than the headers.
            cells.append(formatImportPreviewCell(
                row.value(c),
                type == ExcelPreviewColumnType::date ? std::optional(model_.resolvedDateFormat(c)) : std::nullopt,
                type == ExcelPreviewColumnType::dateTime ? std::optional(model_.resolvedDateTimeFormat(c))
                                                         : std::nullopt,
                type == ExcelPreviewColumnType::numeric ? std::optional(model_.resolvedDecimals(c)) : std::nullopt,
                key));
        }
        shown.append(cells);
    }
    previewGrid_->setData(columns, shown);
}

// Builds a fresh, parentless heading: the name, the type menu and, for numeric, date-time and date
// columns, one more menu for the format. The handlers capture the column index by value, so each
// heading goes on changing its own column.
QWidget *ExcelPreviewPane::columnHeading(int column, const QString &header) {
    const ColorScheme &s = AppTheme::current().scheme;
    const ExcelPreviewColumnType type = model_.columnType(column);
    const bool ignored = type == ExcelPreviewColumnType::ignore;
    auto *heading = new QWidget;
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The stretch on top pushes the contents down, so headings with one menu and with two line up
    // at the bottom edge.
    layout->addStretch(1);
    auto *name = new QLabel(header);
    QFont bold = AppTheme::font(TextRole::bodyMedium);
    bold.setBold(true);
    bold.setStrikeOut(ignored);
    name->setFont(bold);
    name->setWordWrap(true);
    // Room for two lines of a wrapped name and 2 pixels more: a line spacing of 18 gives 38. A
    // longer name is cut off.
    name->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 2 + 2);
    if (ignored)
        name->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(s.onSurface, 0.38))));
    layout->addWidget(name);
    auto *types = new QComboBox;
    types->setObjectName(QStringLiteral("kto_column_type"));
    for (ExcelPreviewColumnType t : kExcelPreviewColumnTypes)
        types->addItem(excelPreviewTypeLabel(t));
    // The menu is filled in the order of kExcelPreviewColumnTypes, so a position in one is a
    // position in the other; the handler below relies on this to turn an index back into a type.
    types->setCurrentIndex(int(kExcelPreviewColumnTypes.indexOf(type)));
    connect(types, &QComboBox::activated, this, [this, column](int index) {
        if (index < 0)
            return;
        // Stored before the signal, so that a redraw it sets off reads the new type and builds the
        // format menu that belongs to it.
        model_.setColumnType(column, kExcelPreviewColumnTypes.at(index));
        emit columnTypeChanged();
    });
    layout->addWidget(types);
    if (type == ExcelPreviewColumnType::numeric) {
        auto *decimals = new QComboBox;
        decimals->setObjectName(QStringLiteral("kto_column_decimals"));
        // The list starts at 0 and has no gaps, so the index is the number of decimals: entry 2
        // stores 2. Another entry at the top would break both the preset and the handler.
        for (int d = 0; d <= 8; ++d)
            decimals->addItem(importDecimalsLabel(d));
        decimals->setCurrentIndex(model_.resolvedDecimals(column));
        connect(decimals, &QComboBox::activated, this, [this, column](int index) {
            model_.setDecimals(column, index);
            emit columnFormatChanged();
        });
        layout->addWidget(decimals);
    } else if (type == ExcelPreviewColumnType::dateTime) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("kto_column_datetime_format"));
        for (TextDateTimeFormat f : offeredTextDateTimeFormats())
            formats->addItem(label(f));
        // The same list fills the menu, finds the present format and turns the chosen index back
        // into one. A format that is not offered gives -1, and the box shows no choice.
        formats->setCurrentIndex(int(offeredTextDateTimeFormats().indexOf(model_.resolvedDateTimeFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            model_.setDateTimeFormat(column, offeredTextDateTimeFormats().at(index));
            emit columnFormatChanged();
        });
        layout->addWidget(formats);
    } else if (type == ExcelPreviewColumnType::date) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("kto_column_date_format"));
        for (TextDateFormat f : offeredTextDateFormats())
            formats->addItem(label(f));
        // Works as the date-time menu does, with the list of date formats.
        formats->setCurrentIndex(int(offeredTextDateFormats().indexOf(model_.resolvedDateFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            model_.setDateFormat(column, offeredTextDateFormats().at(index));
            emit columnFormatChanged();
        });
        layout->addWidget(formats);
    }
    return heading;
}

} // namespace kto
