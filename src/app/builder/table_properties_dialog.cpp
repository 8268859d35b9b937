#include "builder/table_properties_dialog.h"

#include "project/duckdb_manager.h"
#include "runner/table_reload.h"
#include "text/sql_text.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

QString orNa(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? text->trimmed() : QStringLiteral("N/A");
}

QLabel *sectionTitle(const QString &text) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(TextRole::titleSmall));
    return label;
}

QFormLayout *rows(const QList<std::pair<QString, QString>> &pairs) {
    auto *form = new QFormLayout;
    for (const auto &[label, value] : pairs) {
        auto *text = new QLabel(value);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, text);
    }
    return form;
}

const QList<EditableColumnType> kTypes{EditableColumnType::string, EditableColumnType::numeric,
                                       EditableColumnType::date, EditableColumnType::dateTime,
                                       EditableColumnType::boolean};

bool fromText(const TableSchemaColumnEdit &column, EditableColumnType type) {
    return column.type == type && column.storedType == EditableColumnType::string;
}

// A missing date format of a text column read as a date comes from its samples; a failed read falls back.
TableSchemaColumnEdit withInferredFormat(TableSchemaColumnEdit column, const std::function<QStringList()> &samples) {
    if (fromText(column, EditableColumnType::date) && !column.dateFormat) {
        try {
            column.dateFormat = inferTextDateFormat(samples());
        } catch (const std::exception &) {
            column.dateFormat = TextDateFormat::usMdySlash;
        }
    }
    if (fromText(column, EditableColumnType::dateTime) && !column.dateTimeFormat) {
        try {
            column.dateTimeFormat = inferTextDateTimeFormat(samples());
        } catch (const std::exception &) {
            column.dateTimeFormat = TextDateTimeFormat::isoDateTime;
        }
    }
    return column;
}

QString typeText(const TableSchemaColumnEdit &column) {
    if (column.type == EditableColumnType::date && column.dateFormat)
        return QStringLiteral("Date (") + label(*column.dateFormat) + QLatin1Char(')');
    if (column.type == EditableColumnType::dateTime && column.dateTimeFormat)
        return QStringLiteral("DateTime (") + label(*column.dateTimeFormat) + QLatin1Char(')');
    return editableColumnTypeLabel(column.type);
}

QTableWidgetItem *gridCell(const QString &text, bool emphasised) {
    auto *item = new QTableWidgetItem(text);
    if (emphasised) {
        item->setForeground(ThemeHelper::getPrimaryColor());
        QFont font = item->font();
        font.setWeight(QFont::DemiBold);
        item->setFont(font);
    }
    return item;
}

} // namespace

EditColumnDialog::EditColumnDialog(const TableSchemaColumnEdit &column, const QStringList &otherNames,
                                   std::function<QStringList()> samples, QWidget *parent)
    : QDialog(parent), column_(column), otherNames_(otherNames), samples_(std::move(samples)) {
    setObjectName(QStringLiteral("editColumnDialog"));
    setWindowTitle(QStringLiteral("Edit field"));
    setFixedWidth(400);
    auto *form = form_ = new QFormLayout;
    name_ = new QLineEdit(column.name);
    name_->setObjectName(QStringLiteral("fieldName"));
    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("fieldType"));
    for (EditableColumnType type : kTypes)
        type_->addItem(editableColumnTypeLabel(type));
    type_->setCurrentIndex(int(kTypes.indexOf(column.type)));
    dateFormat_ = new QComboBox;
    dateFormat_->setObjectName(QStringLiteral("dateFormat"));
    for (TextDateFormat format : offeredTextDateFormats())
        dateFormat_->addItem(label(format));
    dateTimeFormat_ = new QComboBox;
    dateTimeFormat_->setObjectName(QStringLiteral("dateTimeFormat"));
    for (TextDateTimeFormat format : offeredTextDateTimeFormats())
        dateTimeFormat_->addItem(label(format));
    form->addRow(QStringLiteral("Field name"), name_);
    form->addRow(QStringLiteral("Field type"), type_);
    form->addRow(QStringLiteral("Date format"), dateFormat_);
    form->addRow(QStringLiteral("DateTime format"), dateTimeFormat_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("fieldError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(ThemeHelper::getErrorColor())));
    error_->hide();
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Enter anywhere presses the default OK; Esc cancels.
    QPushButton *ok = ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("acceptButton"));
    ok->setDefault(true);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditColumnDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(type_, &QComboBox::activated, this, [this] {
        column_.dateFormat.reset();
        column_.dateTimeFormat.reset();
        typeChosen();
    });
    connect(dateFormat_, &QComboBox::activated, this,
            [this](int index) { column_.dateFormat = offeredTextDateFormats().value(index); });
    connect(dateTimeFormat_, &QComboBox::activated, this,
            [this](int index) { column_.dateTimeFormat = offeredTextDateTimeFormats().value(index); });
    typeChosen();
    name_->setFocus();
    name_->selectAll();
}

QString EditColumnDialog::errorText() const { return error_->text(); }

// Only a text column read as a date or date-time offers its format, guessed from the column's values;
// they are read off the UI thread, and OK waits for the guess.
void EditColumnDialog::typeChosen() {
    column_.type = kTypes.value(type_->currentIndex());
    const int request = ++samplesRequest_;
    const bool guess = (fromText(column_, EditableColumnType::date) && !column_.dateFormat) ||
                       (fromText(column_, EditableColumnType::dateTime) && !column_.dateTimeFormat);
    readingSamples_ = guess;
    ok_->setEnabled(!guess);
    showFormats();
    if (!guess)
        return;
    runInBackground<QStringList>(this, samples_, [this, request](std::optional<QStringList> values, const QString &) {
        if (request != samplesRequest_)
            return; // another type was chosen meanwhile
        column_ = withInferredFormat(column_, [&values] {
            if (!values)
                throw std::runtime_error("no samples");
            return *values;
        });
        readingSamples_ = false;
        ok_->setEnabled(true);
        showFormats();
    });
}

void EditColumnDialog::showFormats() {
    form_->setRowVisible(dateFormat_, fromText(column_, EditableColumnType::date));
    form_->setRowVisible(dateTimeFormat_, fromText(column_, EditableColumnType::dateTime));
    if (column_.dateFormat)
        dateFormat_->setCurrentIndex(int(offeredTextDateFormats().indexOf(*column_.dateFormat)));
    if (column_.dateTimeFormat)
        dateTimeFormat_->setCurrentIndex(int(offeredTextDateTimeFormats().indexOf(*column_.dateTimeFormat)));
}

void EditColumnDialog::submit() {
    const QString name = name_->text().trimmed();
    QString problem;
    if (!isValidTableColumnName(name))
        problem = QStringLiteral("Enter a valid field name (no empty name or double quotes).");
    else if (std::any_of(otherNames_.begin(), otherNames_.end(),
                         [&](const QString &other) { return other.trimmed() == name; }))
        problem = QStringLiteral("Another field already uses the name \"") + name + QStringLiteral("\".");
    else if (fromText(column_, EditableColumnType::date) && !column_.dateFormat)
        problem = QStringLiteral("Select a date format.");
    else if (fromText(column_, EditableColumnType::dateTime) && !column_.dateTimeFormat)
        problem = QStringLiteral("Select a datetime format.");
    if (!problem.isEmpty()) {
        error_->setText(problem);
        error_->show();
        return;
    }
    column_.name = name;
    if (!fromText(column_, EditableColumnType::date))
        column_.dateFormat.reset();
    if (!fromText(column_, EditableColumnType::dateTime))
        column_.dateTimeFormat.reset();
    accept();
}

TablePropertiesDialog::TablePropertiesDialog(const TablePropertiesFacts &facts, Links links, DuckDbManager &manager,
                                             const QString &projectPath, QWidget *parent)
    : QDialog(parent), tableName_(facts.tableName), projectPath_(projectPath), manager_(manager),
      links_(std::move(links)), columns_(facts.columns) {
    setObjectName(QStringLiteral("tablePropertiesDialog"));
    setWindowTitle(QStringLiteral("Table Properties \u2014 ") + facts.tableName);
    resize(640, 620);
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    const std::optional<TableCreationMetadata> &meta = facts.metadata;
    layout->addWidget(sectionTitle(QStringLiteral("Overview")));
    layout->addLayout(rows({{QStringLiteral("Row count"), facts.rowCountText},
                            {QStringLiteral("Columns"), QString::number(facts.columns.size())}}));
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Creation")));
    const QString created = meta && meta->createdAt
                                ? TableMetadataRegistry::formatMetadataTimestampLocal(meta->createdAt)
                                : QStringLiteral("N/A");
    const QString via = meta && !meta->createdSource.isEmpty()
                            ? TableMetadataRegistry::displaySourceLabel(meta->createdSource)
                            : QStringLiteral("N/A");
    layout->addLayout(rows({{QStringLiteral("Created"), created}, {QStringLiteral("Created via"), via}}));
    if (meta && meta->isBenfordResults()) {
        layout->addSpacing(8);
        layout->addWidget(sectionTitle(QStringLiteral("Benford Analysis")));
        layout->addLayout(
            rows({{QStringLiteral("Result type"), QStringLiteral("Benford's Law analysis")},
                  {QStringLiteral("Source table"), orNa(meta->benfordSourceTable)},
                  {QStringLiteral("Analyzed field"), orNa(meta->benfordAnalyzedField)},
                  {QStringLiteral("Leading digits"), QString::number(meta->benfordLeadingDigits.value_or(1))}}));
    }
    const QColor primary = ThemeHelper::getPrimaryColor();
    if (meta && meta->hasFlowLink()) {
        const QString name = meta->createdFlowName.value_or(QString()).trimmed();
        auto *open =
            new QPushButton(MaterialIcons::icon(QStringLiteral("account_tree"), primary),
                            name.isEmpty() ? QStringLiteral("Open flow") : QStringLiteral("Open flow \"") + name + '"');
        open->setObjectName(QStringLiteral("openFlowLink"));
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this, [this, meta, openFlow = links_.openFlow] {
            accept();
            if (openFlow)
                openFlow(meta->createdFlowId.value_or(QString()), meta->createdFlowName);
        });
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    if (meta && meta->hasScriptLink()) {
        const QString name = meta->createdScriptName.value_or(QString()).trimmed();
        auto *open = new QPushButton(MaterialIcons::icon(QStringLiteral("code"), primary),
                                     name.isEmpty() ? QStringLiteral("Open SQL script")
                                                    : QStringLiteral("Open script \"") + name + '"');
        open->setObjectName(QStringLiteral("openScriptLink"));
        open->setFlat(true);
        connect(open, &QPushButton::clicked, this, [this, meta, openScript = links_.openScript] {
            accept();
            if (openScript)
                openScript(meta->createdScriptId.value_or(QString()), meta->createdScriptName);
        });
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Creation SQL")));
    auto *sql = new QPlainTextEdit(meta && !meta->creationSql.isEmpty() ? meta->creationSql : QStringLiteral("N/A"));
    sql->setObjectName(QStringLiteral("creationSql"));
    sql->setReadOnly(true);
    sql->setTabChangesFocus(true);
    sql->setFont(QFont(QStringLiteral("monospace")));
    sql->setMaximumHeight(120);
    layout->addWidget(sql);
    layout->addSpacing(8);
    if (TableProperties::canReloadCreationSql(meta)) {
        auto *reload = new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), ThemeHelper::getOnPrimaryColor()),
                                       QStringLiteral("Reload data"));
        reload->setObjectName(QStringLiteral("reloadData"));
        reload->setAutoDefault(false);
        connect(reload, &QPushButton::clicked, this,
                [this, sql = meta->creationSql, view = QPointer<QWidget>(parentWidget())] {
                    accept();
                    if (view)
                        reloadTableData(view, manager_, projectPath_, tableName_, sql, links_.tableChanged);
                });
        layout->addWidget(reload, 0, Qt::AlignLeft);
        reloadButton_ = reload;
    }
    layout->addSpacing(8);
    layout->addWidget(sectionTitle(QStringLiteral("Schema")));
    auto *hint = new QLabel(QStringLiteral("Edit field names or types, then click Save. Reload data restores columns "
                                           "from the original import command."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    grid_ = new QTableWidget(0, 3);
    grid_->setObjectName(QStringLiteral("schemaGrid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Field name"), QStringLiteral("Field type"), QString()});
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // The name column takes what the type column (1.2 to its 2.2) and the fixed Edit column leave.
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    grid_->setColumnWidth(1, int((640 - 72 - 64) * 1.2 / 3.4));
    grid_->setColumnWidth(2, 72);
    grid_->setMinimumHeight(160);
    layout->addWidget(grid_);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox;
    close_ = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::ActionRole);
    save_->setObjectName(QStringLiteral("saveSchema"));
    save_->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &TablePropertiesDialog::saveSchema);
    outer->addWidget(buttons);
    refreshGrid();
}

void TablePropertiesDialog::refreshGrid() {
    grid_->setRowCount(int(columns_.size()));
    for (int i = 0; i < columns_.size(); ++i) {
        const TableSchemaColumnEdit &column = columns_.at(i);
        grid_->setItem(i, 0, gridCell(column.name, column.name != column.storedName));
        grid_->setItem(
            i, 1,
            gridCell(typeText(column), column.type != column.storedType || column.dateFormat || column.dateTimeFormat));
        auto *edit = new QPushButton(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("editField"));
        edit->setProperty("flat", true);
        edit->setAutoDefault(false);
        edit->setEnabled(!saving_);
        connect(edit, &QPushButton::clicked, this, [this, i] { editColumn(i); });
        grid_->setCellWidget(i, 2, edit);
    }
    save_->setEnabled(!saving_ && std::any_of(columns_.begin(), columns_.end(),
                                              [](const TableSchemaColumnEdit &c) { return c.isDirty(); }));
}

void TablePropertiesDialog::setColumn(int index, const TableSchemaColumnEdit &column) {
    if (index < 0 || index >= columns_.size())
        return;
    columns_[index] = column;
    refreshGrid();
}

void TablePropertiesDialog::editColumn(int index) {
    QStringList others;
    for (int i = 0; i < columns_.size(); ++i)
        if (i != index)
            others << columns_.at(i).name;
    const QString stored = columns_.at(index).storedName;
    EditColumnDialog dialog(columns_.at(index), others, samplesOf(stored), this);
    if (dialog.exec() == QDialog::Accepted)
        setColumn(index, dialog.column());
}

namespace {

bool confirmTableReload(QWidget *view, const QString &tableName) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Reload table data?"),
                    QStringLiteral("This will overwrite all current data in \"") + tableName +
                        QStringLiteral("\" by rerunning the original creation command.\n\nThis action cannot be "
                                       "undone."),
                    QMessageBox::NoButton, view);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *reload = box.addButton(QStringLiteral("Reload data"), QMessageBox::AcceptRole);
    box.exec();
    return box.clickedButton() == reload;
}

} // namespace

void reloadTableData(QWidget *view, DuckDbManager &manager, const QString &projectPath, const QString &tableName,
                     const QString &creationSql, const std::function<void()> &tableChanged,
                     const std::function<bool(QWidget *, const QString &)> &confirm) {
    if (creationSql.trimmed().isEmpty()) {
        Notice::show(view, QStringLiteral("No reloadable creation command is stored for this table."),
                     ThemeHelper::getWarningColor());
        return;
    }
    const QPointer<QWidget> shown(view);
    if (!(confirm ? confirm(view, tableName) : confirmTableReload(view, tableName)) || !shown)
        return;
    const QString reloading = QStringLiteral("Reloading data for \"") + tableName + QStringLiteral("\"\u2026");
    Notice::show(view, reloading, ThemeHelper::getPrimaryColor());
    runInBackground<TableReloadOutcome>(
        view,
        [manager = manager.share(), projectPath, tableName, creationSql] {
            if (!projectPath.trimmed().isEmpty())
                manager->ensureOpen(DuckDbManager::normalizePath(projectPath));
            return reloadTableFromCreationSql(*manager, tableName, creationSql);
        },
        [view, tableChanged, reloading](std::optional<TableReloadOutcome> outcome, const QString &error) {
            // The reload has ended: its outcome stands alone, not beside a "Reloading" that no longer holds.
            Notice::withdraw(view, reloading);
            if (!outcome) {
                Notice::show(view, QStringLiteral("Error reloading table: ") + error, ThemeHelper::getErrorColor());
                return;
            }
            switch (outcome->kind) {
            case TableReloadOutcome::Kind::reloaded:
                if (tableChanged)
                    tableChanged();
                Notice::show(view, outcome->message, ThemeHelper::getSuccessColor());
                break;
            case TableReloadOutcome::Kind::nothingRun:
                Notice::show(view, outcome->message, ThemeHelper::getWarningColor(), 4000);
                break;
            case TableReloadOutcome::Kind::failed:
                Notice::show(view, outcome->message, ThemeHelper::getErrorColor());
                break;
            }
        });
}

bool TablePropertiesDialog::confirmWarnings(const QStringList &warnings) {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("confirmTypeChanges"));
    dialog.setWindowTitle(QStringLiteral("Confirm type changes"));
    dialog.setMinimumWidth(480);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Some type conversions may change or clear data:")));
    for (const QString &warning : warnings) {
        auto *line = new QLabel(QStringLiteral("\u2022 ") + warning);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    layout->addWidget(new QLabel(QStringLiteral("Apply these changes anyway?")));
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

std::function<QStringList()> TablePropertiesDialog::samplesOf(const QString &storedName) const {
    // Read off the UI thread: the manager is held by its shared handle, not by the dialog.
    return [manager = manager_.share(), storedName, projectPath = projectPath_, tableName = tableName_] {
        return loadTextColumnSamples(*manager, storedName, projectPath, tableName);
    };
}

void TablePropertiesDialog::setSaving(bool saving) {
    saving_ = saving;
    save_->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
    close_->setEnabled(!saving);
    for (QPushButton *edit : grid_->findChildren<QPushButton *>(QStringLiteral("editField")))
        edit->setEnabled(!saving);
    save_->setEnabled(!saving && std::any_of(columns_.begin(), columns_.end(),
                                             [](const TableSchemaColumnEdit &c) { return c.isDirty(); }));
}

void TablePropertiesDialog::finishSave(bool rebuilt) {
    setSaving(false);
    emit schemaSaved(rebuilt);
}

void TablePropertiesDialog::reject() {
    // The table is being rebuilt: the dialog stays until the outcome is known.
    if (!saving_)
        QDialog::reject();
}

void TablePropertiesDialog::saveSchema() {
    if (saving_)
        return;
    if (const std::optional<QString> problem = validateColumnNames(columns_)) {
        Notice::show(this, *problem, ThemeHelper::getWarningColor());
        emit schemaSaved(false);
        return;
    }
    setSaving(true);
    QList<std::function<QStringList()>> samples;
    for (const TableSchemaColumnEdit &column : columns_)
        samples << samplesOf(column.storedName);
    runInBackground<QList<TableSchemaColumnEdit>>(
        this,
        [columns = columns_, samples] {
            QList<TableSchemaColumnEdit> guessed;
            for (qsizetype i = 0; i < columns.size(); ++i)
                guessed << withInferredFormat(columns.at(i), samples.at(i));
            return guessed;
        },
        [this](std::optional<QList<TableSchemaColumnEdit>> guessed, const QString &error) {
            if (!guessed) {
                Notice::show(this, QStringLiteral("Error saving schema: ") + error, ThemeHelper::getErrorColor());
                finishSave(false);
                return;
            }
            columns_ = *guessed;
            refreshGrid();
            const QStringList warnings = schemaChangeWarnings(columns_);
            if (!warnings.isEmpty() && !confirmWarnings(warnings)) {
                finishSave(false);
                return;
            }
            applySchema();
        });
}

void TablePropertiesDialog::applySchema() {
    runInBackground<QList<TableSchemaColumnEdit>>(
        this,
        [manager = manager_.share(), columns = columns_, projectPath = projectPath_, tableName = tableName_] {
            manager->ensureOpen(projectPath); // the page keeps its project open
            TableSchemaApplier::apply(columns, *manager, tableName);
            return TableProperties::columnsFromSchema(
                manager->query(QStringLiteral("DESCRIBE ") + sqlQuoteIdentifier(tableName)));
        },
        [this](std::optional<QList<TableSchemaColumnEdit>> described, const QString &error) {
            if (!described) {
                Notice::show(this, QStringLiteral("Error saving schema: ") + error, ThemeHelper::getErrorColor());
                finishSave(false);
                return;
            }
            columns_ = *described;
            saving_ = false;
            refreshGrid();
            if (links_.tableChanged)
                links_.tableChanged();
            Notice::show(this, QStringLiteral("Saved schema changes for \"") + tableName_ + QStringLiteral("\"."),
                         ThemeHelper::getSuccessColor());
            finishSave(true);
        });
}

} // namespace kto
