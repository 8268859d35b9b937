#include "wizards/odbc/odbc_column_mapping_step.h"

#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_table_loader.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "wizards/import_wizard_common.h"
#include "wizards/odbc/odbc_wizard_state.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

const QList<std::pair<QString, QString>> kTypeChoices{
    {"integer", "Integer"},    {"bigint", "Bigint"},   {"decimal", "Decimal"},
    {"double", "Double"},      {"varchar", "String"},  {"date", "Date"},
    {"timestamp", "DateTime"}, {"boolean", "Boolean"}, {"skipped", "Skipped"}};

// The faded ink of a column left out of the import.
QColor skippedInk() { return withOpacity(AppTheme::current().scheme.onSurface, 0.4); }

bool isSkipped(const OdbcSourceColumn &column) { return column.typeKey == QLatin1String("skipped"); }

} // namespace

OdbcColumnMappingStep::OdbcColumnMappingStep(OdbcWizardState &state, QWidget *parent) : QWidget(parent), state_(state) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(odbcHeading(QStringLiteral("Column mapping")));
    header->addStretch();
    autoMap_ = new QPushButton(MaterialIcons::icon(QStringLiteral("auto_fix_high"), ThemeHelper::getOnPrimaryColor()),
                               QStringLiteral("Auto-map"));
    connect(autoMap_, &QPushButton::clicked, this, &OdbcColumnMappingStep::autoMapAll);
    header->addWidget(autoMap_);
    layout->addLayout(header);
    layout->addWidget(state_.errors.label(QStringLiteral("destNames")));
    cards_ = new QVBoxLayout;
    layout->addLayout(cards_);
}

// Every destination name back to its default, and skipped columns back to their source's type.
void OdbcColumnMappingStep::autoMapAll() {
    for (const QString &table : state_.selected) {
        if (!state_.infos.contains(table))
            continue;
        for (OdbcSourceColumn &column : state_.infos[table].columns) {
            column.destinationName = sanitizeDestinationColumnName(column.sourceName);
            if (isSkipped(column)) {
                column.typeKey = odbcSqlTypeToImportTypeKey(column.sourceType);
                column.decimals = odbcDecimalsFromSqlType(column.sourceType).value_or(2);
            }
        }
    }
    refresh();
}

QList<OdbcSourceColumn> OdbcColumnMappingStep::loadSourceColumns(OdbcConnection &connection, const QString &table) {
    QList<OdbcSourceColumn> columns;
    try {
        columns = parseCatalogColumns(connection.catalogColumns(table));
    } catch (const std::exception &) {}
    if (columns.isEmpty()) {
        try {
            const OdbcResult one =
                previewOdbcQuery(connection, 1, QStringLiteral("SELECT * FROM ") + quoteOdbcTableName(table));
            for (const QString &name : one.columns)
                columns.append(OdbcSourceColumn::fromCatalog(name, QStringLiteral("VARCHAR")));
        } catch (const std::exception &) {}
    }
    for (OdbcSourceColumn &column : columns)
        column.destinationName = sanitizeDestinationColumnName(column.sourceName);
    attachSampleValues(columns, connection, table);
    return columns;
}

void OdbcColumnMappingStep::loadMapping() {
    if (!state_.connection)
        return;
    loading_ = true;
    const quint64 generation = ++generation_;
    for (const QString &table : state_.selected) {
        state_.infos[table].loadingColumns = true;
        state_.infos[table].expanded = state_.selected.size() < 3;
    }
    refresh();
    runInBackground<QHash<QString, QList<OdbcSourceColumn>>>(
        this,
        [connection = state_.connection, tables = state_.selected, load = columnLoader_] {
            QHash<QString, QList<OdbcSourceColumn>> out;
            for (const QString &table : tables)
                out.insert(table, load(*connection, table));
            return out;
        },
        [this, generation](auto loaded, const QString &) {
            // A load for an earlier choice of tables that ends after a newer one started changes nothing.
            if (generation != generation_)
                return;
            loading_ = false;
            for (const QString &table : state_.selected) {
                state_.infos[table].loadingColumns = false;
                if (loaded)
                    state_.infos[table].columns = loaded->value(table);
            }
            refresh();
            emit mappingLoaded();
        });
}

void OdbcColumnMappingStep::refreshLater() {
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void OdbcColumnMappingStep::refresh() {
    while (QLayoutItem *item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    autoMap_->setEnabled(!loading_);
    if (loading_) {
        cards_->addWidget(odbcMuted(QString::fromUtf8("Loading columns…")));
        return;
    }
    for (const QString &table : state_.selected)
        cards_->addWidget(tableCard(table, state_.infos[table]));
}

QWidget *OdbcColumnMappingStep::tableCard(const QString &table, OdbcSourceTableInfo &info) {
    auto *card = importCard();
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 10, 14, 12);
    int mapped = 0;
    for (const OdbcSourceColumn &column : info.columns)
        mapped += column.isMapped() ? 1 : 0;
    auto *title =
        new QPushButton(QString::fromUtf8(info.expanded ? "▾  " : "▸  ") + table.toUpper() + QStringLiteral("   ") +
                        QString::number(mapped) + QStringLiteral(" of ") + QString::number(info.columns.size()) +
                        QString::fromUtf8(" columns mapped · import as ") + state_.destinationTableName(table));
    title->setFlat(true);
    title->setStyleSheet(QStringLiteral("text-align: left; font-weight: 600;"));
    connect(title, &QPushButton::clicked, this, [this, table] {
        state_.infos[table].expanded = !state_.infos[table].expanded;
        refreshLater();
    });
    cardLayout->addWidget(title);
    auto *content = new QWidget;
    content->setVisible(info.expanded);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    addOdbcImportAsField(contentLayout, state_.destinationNames, table, this)
        ->setObjectName(QStringLiteral("kto_import_as"));
    contentLayout->addWidget(columnGrid(table, info.columns));
    cardLayout->addWidget(content);
    return card;
}

QTableWidget *OdbcColumnMappingStep::columnGrid(const QString &table, const QList<OdbcSourceColumn> &columns) {
    auto *grid = new QTableWidget(int(columns.size()), 4);
    grid->setHorizontalHeaderLabels({"Source column", "Data type", "Sample value", "Mapped to"});
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 200);
    grid->setColumnWidth(1, 230);
    grid->setColumnWidth(2, 200);
    for (int r = 0; r < columns.size(); ++r)
        addColumnRow(grid, table, r, columns[r]);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setMinimumHeight(std::min<int>(420, 40 + 40 * int(columns.size())));
    return grid;
}

void OdbcColumnMappingStep::addColumnRow(QTableWidget *grid, const QString &table, int row,
                                         const OdbcSourceColumn &column) {
    const bool on = column.isMapped();
    auto *name = new QTableWidgetItem(column.sourceName);
    QFont f = name->font();
    f.setStrikeOut(!on);
    name->setFont(f);
    if (!on)
        name->setForeground(skippedInk());
    grid->setItem(row, 0, name);
    grid->setCellWidget(row, 1, typeCell(table, row, column));
    auto *sample = new QTableWidgetItem(column.sampleValue.value_or(QString::fromUtf8("—")));
    if (!on)
        sample->setForeground(skippedInk());
    grid->setItem(row, 2, sample);
    setTargetCell(grid, table, row, column);
    grid->setRowHeight(row, 40);
}

// The type choice, and beside a mapped decimal column its number of decimals.
QWidget *OdbcColumnMappingStep::typeCell(const QString &table, int row, const OdbcSourceColumn &column) {
    auto *typeBox = new QWidget;
    auto *typeLayout = new QHBoxLayout(typeBox);
    typeLayout->setContentsMargins(2, 2, 2, 2);
    auto *types = new QComboBox;
    for (const auto &[key, label] : kTypeChoices)
        types->addItem(label, key);
    types->setCurrentIndex(types->findData(column.typeKey));
    connect(types, &QComboBox::activated, this,
            [this, table, row, types](int) { chooseType(table, row, types->currentData().toString()); });
    typeLayout->addWidget(types);
    if (column.isMapped() && column.typeKey == QLatin1String("decimal")) {
        auto *decimals = new QComboBox;
        for (int d = 0; d <= 8; ++d)
            decimals->addItem(importDecimalsLabel(d));
        decimals->setCurrentIndex(std::clamp(column.decimals, 0, 8));
        connect(decimals, &QComboBox::activated, this,
                [this, table, row](int d) { state_.infos[table].columns[row].decimals = d; });
        typeLayout->addWidget(decimals);
    }
    return typeBox;
}

// A column taken back from Skipped without a usable name gets its default one again.
void OdbcColumnMappingStep::chooseType(const QString &table, int row, const QString &typeKey) {
    OdbcSourceColumn &c = state_.infos[table].columns[row];
    const bool wasSkipped = isSkipped(c);
    c.typeKey = typeKey;
    if (!isSkipped(c) && wasSkipped &&
        (c.destinationName.trimmed().isEmpty() ||
         c.destinationName.trimmed().compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0))
        c.destinationName = sanitizeDestinationColumnName(c.sourceName);
    if (c.typeKey == QLatin1String("decimal"))
        c.decimals = odbcDecimalsFromSqlType(c.sourceType).value_or(std::clamp(c.decimals, 0, 8));
    refreshLater();
}

// "Mapped to": the destination name to edit, or a dash for a column left out.
void OdbcColumnMappingStep::setTargetCell(QTableWidget *grid, const QString &table, int row,
                                          const OdbcSourceColumn &column) {
    if (!column.isMapped()) {
        auto *dash = new QTableWidgetItem(QString::fromUtf8("—"));
        dash->setForeground(skippedInk());
        grid->setItem(row, 3, dash);
        return;
    }
    auto *target = new QLineEdit(column.destinationName);
    connect(target, &QLineEdit::textEdited, this, [this, table, row](const QString &text) {
        state_.infos[table].columns[row].destinationName = text.trimmed();
    });
    connect(target, &QLineEdit::editingFinished, this, [this, table, row] {
        if (!state_.infos[table].columns[row].isMapped())
            refreshLater();
    });
    grid->setCellWidget(row, 3, target);
}

} // namespace kto
