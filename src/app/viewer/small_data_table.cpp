/*
 * Fills a plain table widget with the leading records of a decoded data file, one column per field
 * behind a record number. The constructor does all the reading and formatting and copies the
 * results into items, so the data file is not needed afterwards. Computed fields get no value:
 * their cells show a marker, and a click on the cell or its header opens a dialog with the
 * formula. The static helpers build those headers, cells and dialog without needing an instance.
 */
#include "viewer/small_data_table.h"

#include "acl/acl_data_file.h"
#include "theme/app_theme.h"
#include "viewer/small_data_table_rules.h"
#include "widgets/material_icons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

namespace Rules = SmallDataTableRules;

SmallDataTable::SmallDataTable(const AclDataFile &dataFile, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("smallDataTable"));
    const ColorScheme &s = AppTheme::current().scheme;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QList<AclField> fields = dataFile.fields;
    // The row count is capped before the narrowing to int. A file without records still gets a few
    // placeholder rows, numbered but with blank cells, so the layout of the columns can be seen.
    const qsizetype records = std::min<qsizetype>(dataFile.recordCount(), Rules::kMaxRows);
    const int rows = records == 0 ? Rules::kPlaceholderRows : int(records);
    // Column 0 holds the record number, so field f sits in column f + 1 throughout, and clicks
    // have to subtract the 1 again.
    grid_ = new QTableWidget(rows, int(fields.size()) + 1, this);
    grid_->setObjectName(QStringLiteral("smallDataGrid"));
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideRight);
    grid_->verticalHeader()->setDefaultSectionSize(36);
    // Tall enough for the headers, which have two lines: the name and the type detail.
    grid_->horizontalHeader()->setFixedHeight(56);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setColumnWidth(0, 80);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont boldMono = mono;
    boldMono.setBold(true);

    auto *corner = new QTableWidgetItem(QStringLiteral("Record #\nNumber"));
    corner->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->setHorizontalHeaderItem(0, corner);
    for (qsizetype f = 0; f < fields.size(); ++f) {
        const AclField &field = fields.at(f);
        QTableWidgetItem *header = fieldHeaderItem(field);
        // Set here and not in fieldHeaderItem, so that helper leaves the alignment to its caller.
        header->setTextAlignment((Rules::isNumericField(field) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        grid_->setHorizontalHeaderItem(int(f) + 1, header);
        grid_->setColumnWidth(int(f) + 1, 150);
    }
    const QStringList names = dataFile.fieldNames();
    for (int row = 0; row < rows; ++row) {
        auto *number = new QTableWidgetItem(QString::number(row + 1));
        number->setFont(boldMono);
        grid_->setItem(row, 0, number);
        // Counted from 1 like the record numbers, so the first, third and fifth rows are tinted.
        const bool odd = (row + 1) % 2 == 1;
        for (qsizetype f = 0; f < fields.size(); ++f) {
            // The cell's definition is the first field of its name.
            const qsizetype first = names.indexOf(fields.at(f).name());
            const AclField &field = fields.at(first < 0 ? f : first);
            auto *item = new QTableWidgetItem;
            // Tests the column's own field, not the first of its name, so a computed field is
            // marked even when an earlier stored field has the same name. Its stronger tint is
            // used on odd and even rows alike.
            if (Rules::isComputedField(fields.at(f))) {
                markComputedCell(item);
                item->setBackground(withOpacity(s.surfaceVariant, 0.6));
            } else {
                // Placeholder rows have no record behind them, so nothing may be read for them;
                // font, alignment and tint are still applied.
                if (records > 0)
                    item->setText(Rules::formatFieldValue(dataFile.record(row).value(field.name()), field));
                if (Rules::isNumericField(field)) {
                    item->setFont(mono);
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
                if (odd)
                    item->setBackground(withOpacity(s.surfaceVariant, 0.35));
            }
            grid_->setItem(row, int(f) + 1, item);
        }
    }
    // Holds its own copy of the fields because it runs on clicks long after the constructor has
    // returned. Column 0 and stored fields are ignored; a click on column 3 looks at fields.at(2).
    auto openFormula = [this, fields](int column) {
        if (column >= 1 && column <= fields.size() && Rules::isComputedField(fields.at(column - 1)))
            showComputedFieldInfo(this, fields.at(column - 1));
    };
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, openFormula);
    connect(grid_, &QTableWidget::cellClicked, this, [openFormula](int, int column) { openFormula(column); });
    layout->addWidget(grid_);
}

// Returns a new item that nobody owns yet; the caller hands it to a table, which then deletes it.
QTableWidgetItem *SmallDataTable::fieldHeaderItem(const AclField &field) {
    const ColorScheme &s = AppTheme::current().scheme;
    auto *header = new QTableWidgetItem(field.name() + QLatin1Char('\n') + Rules::headerDetail(field));
    if (Rules::isComputedField(field)) {
        if (MaterialIcons::hasGlyph(QStringLiteral("info_outline"))) // the fonts lack a circled i
            header->setIcon(MaterialIcons::icon(QStringLiteral("info_outline"), s.primary));
        header->setForeground(s.onSurfaceVariant);
        header->setToolTip(QStringLiteral("Computed field: click for its formula"));
    }
    return header;
}

void SmallDataTable::markComputedCell(QTableWidgetItem *item) {
    item->setText(QStringLiteral("n/a"));
    // Starts from the item's current font, so a family or size set earlier is kept and only the
    // slant changes.
    QFont italic = item->font();
    italic.setItalic(true);
    item->setFont(italic);
    item->setForeground(AppTheme::current().scheme.onSurfaceVariant);
}

// Blocks until the dialog is closed. The dialog lives on the stack and is the parent of its
// widgets, so they all go when the function returns.
void SmallDataTable::showComputedFieldInfo(QWidget *context, const AclField &field) {
    QDialog dialog(context);
    dialog.setObjectName(QStringLiteral("computedFieldInfo"));
    dialog.setWindowTitle(QStringLiteral("Computed Field: ") + field.name());
    const int windowWidth = context && context->window() ? context->window()->width() : 800;
    // Four fifths of the window's width, kept between 300 and 800: a window of 900 gives 720, one
    // of 1200 gives 800 instead of 960, and a missing context gives 640.
    dialog.setFixedWidth(std::clamp(int(windowWidth * 0.8), 300, 800));
    auto *layout = new QVBoxLayout(&dialog);
    auto *title = new QLabel(QStringLiteral("Computed Field: ") + field.name());
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    title->setFont(bold);
    layout->addWidget(title);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->addWidget(
        new QLabel(QStringLiteral("This is a computed field that cannot be displayed in the data table.")));
    column->addWidget(new QLabel(QStringLiteral("<b>Calculation Formula:</b>")));
    // A missing formula and an empty one are treated alike, and the text then names the field
    // instead of leaving the box blank.
    auto *formula = new QPlainTextEdit(field.computedFormula() && !field.computedFormula()->isEmpty()
                                           ? *field.computedFormula()
                                           : QStringLiteral("Formula not available for ") + field.name());
    formula->setObjectName(QStringLiteral("computedFormula"));
    formula->setReadOnly(true);
    formula->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    column->addWidget(formula);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

} // namespace kto
