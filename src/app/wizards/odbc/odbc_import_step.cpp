#include "wizards/odbc/odbc_import_step.h"
#include "text/count_text.h"

#include "platform/credential_redaction.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "wizards/import_wizard_common.h"
#include "wizards/odbc/odbc_connection_step.h"
#include "wizards/odbc/odbc_wizard_state.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

QVBoxLayout *cardLayout(QWidget *card) {
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 10, 14, 12);
    return layout;
}

QLabel *errorText(const QString &text) {
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(odbcCss(ThemeHelper::getErrorColor())));
    return label;
}

} // namespace

OdbcImportStep::OdbcImportStep(OdbcWizardState &state, const OdbcConnectionStep &connection, QWidget *parent)
    : QWidget(parent), state_(state), connection_(connection) {
    layout_ = new QVBoxLayout(this);
    layout_->setSpacing(10);
    replace_ = new QCheckBox(QStringLiteral("Replace existing data"));
    rowLimit_ = odbcField(QString());
    rowLimit_->setText(QStringLiteral("0"));
    batchSize_ = odbcField(QString());
    batchSize_->setText(QStringLiteral("10000"));
    ticker_ = new QTimer(this);
    ticker_->setInterval(250);
    connect(ticker_, &QTimer::timeout, this, [this] {
        for (int i = 0; i < progress_.size(); ++i)
            if (progress_[i].running)
                showProgress(i);
    });
}

OdbcImportStep::~OdbcImportStep() {
    cancelImport();
    // The import options belong to no widget until the step lays them out, nor once an import has
    // completed; the step deletes them then.
    for (QWidget *option : importOptions())
        if (!option->parent())
            delete option;
}

QList<QWidget *> OdbcImportStep::importOptions() const { return {replace_, rowLimit_, batchSize_}; }

std::optional<qint64> OdbcImportStep::rowLimit() const {
    bool ok = false;
    const qint64 value = rowLimit_->text().trimmed().toLongLong(&ok);
    return ok && value >= 1 ? std::optional(value) : std::nullopt;
}

void OdbcImportStep::refresh() {
    clearLayout();
    if (importDone_ && importResult_) {
        addCompletion();
        return;
    }
    layout_->addWidget(odbcHeading(QStringLiteral("Import summary")));
    for (const QString &table : state_.selected)
        addSummary(table);
    addOptions();
    addRunButtons();
    progressBars_.clear();
    progressStatus_.clear();
    for (const Progress &entry : progress_)
        addProgressCard(entry);
}

// The option widgets survive the rebuild; everything else is drawn anew.
void OdbcImportStep::clearLayout() {
    for (QWidget *keep : importOptions())
        keep->setParent(nullptr);
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide(); // out of sight at once, deleted when the event loop comes round
            item->widget()->deleteLater();
        }
        delete item;
    }
}

void OdbcImportStep::addCompletion() {
    auto *check = new QLabel;
    check->setPixmap(
        MaterialIcons::icon(QStringLiteral("check_circle"), ThemeHelper::getPrimaryColor()).pixmap(64, 64));
    check->setAlignment(Qt::AlignCenter);
    layout_->addWidget(check);
    auto *done = odbcHeading(QStringLiteral("Import complete"));
    done->setAlignment(Qt::AlignCenter);
    layout_->addWidget(done);
    auto *summary = new QLabel(QString::number(importResult_->tables.size()) + QStringLiteral(" table(s) imported, ") +
                               QString::number(importResult_->rowCount()) + QStringLiteral(" total rows."));
    summary->setAlignment(Qt::AlignCenter);
    layout_->addWidget(summary);
    if (const QString unread = odbcUnreadValuesText(*importResult_); !unread.isEmpty()) {
        auto *lost = new QLabel(unread);
        lost->setObjectName(QStringLiteral("kto_odbc_unread_values"));
        lost->setWordWrap(true);
        lost->setAlignment(Qt::AlignCenter);
        layout_->addWidget(lost);
    }
    auto *view = new QPushButton(QStringLiteral("View imported data"));
    view->setProperty("primary", true);
    connect(view, &QPushButton::clicked, this, &OdbcImportStep::viewImportedData);
    layout_->addWidget(view, 0, Qt::AlignCenter);
}

// One selected table: its name, the name it imports as, its estimated size and its skipped columns.
void OdbcImportStep::addSummary(const QString &table) {
    auto *card = importCard();
    QVBoxLayout *content = cardLayout(card);
    auto *nameRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(
        MaterialIcons::icon(QStringLiteral("table_chart"), ThemeHelper::getSecondaryTextColor()).pixmap(18, 18));
    nameRow->addWidget(icon);
    auto *name = new QLabel(table);
    name->setFont(importMonospaceFont(13));
    nameRow->addWidget(name, 1);
    content->addLayout(nameRow);
    addOdbcImportAsField(content, state_.destinationNames, table, this)->setEnabled(true);
    content->addWidget(odbcMuted(formatRowCount(state_.infos.value(table).rowCount) + QStringLiteral(" rows est.")));
    layout_->addWidget(card);
    int skipped = 0;
    for (const OdbcSourceColumn &column : state_.infos.value(table).columns)
        skipped += column.isMapped() ? 0 : 1;
    if (skipped > 0)
        layout_->addWidget(errorText(QString::fromUtf8("⚠ ") + table + QStringLiteral(": ") + QString::number(skipped) +
                                     QStringLiteral(" skipped column(s)")));
}

void OdbcImportStep::addOptions() {
    layout_->addWidget(odbcHeading(QStringLiteral("Import options")));
    replace_->setEnabled(!importing_);
    rowLimit_->setEnabled(!importing_);
    batchSize_->setEnabled(!importing_);
    layout_->addWidget(replace_);
    auto *options = new QWidget;
    auto *optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->addWidget(odbcLabelled(QStringLiteral("Row limit (0 = all)"), rowLimit_));
    optionsLayout->addWidget(odbcLabelled(QStringLiteral("Batch size"), batchSize_));
    layout_->addWidget(options);
}

void OdbcImportStep::addRunButtons() {
    if (progress_.isEmpty() && !importing_) {
        auto *start =
            new QPushButton(MaterialIcons::icon(QStringLiteral("play_arrow"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Start import"));
        start->setProperty("primary", true);
        connect(start, &QPushButton::clicked, this, [this] { runImport(); });
        layout_->addWidget(start, 0, Qt::AlignLeft);
    }
    if (importing_) {
        auto *cancel = new QPushButton(QStringLiteral("Cancel import"));
        connect(cancel, &QPushButton::clicked, this, &OdbcImportStep::cancelImport);
        layout_->addWidget(cancel, 0, Qt::AlignLeft);
    }
}

void OdbcImportStep::addProgressCard(const Progress &entry) {
    auto *card = importCard();
    QVBoxLayout *content = cardLayout(card);
    auto *title = new QLabel(entry.sourceTable + QString::fromUtf8(" → ") + entry.destinationTable);
    odbcSemiBold(title);
    content->addWidget(title);
    auto *bar = new QProgressBar;
    bar->setRange(0, 1000);
    bar->setTextVisible(false);
    content->addWidget(bar);
    auto *status = odbcMuted(QString());
    content->addWidget(status);
    progressBars_.append(bar);
    progressStatus_.append(status);
    showProgress(int(progressStatus_.size()) - 1);
    if (entry.error) {
        QLabel *error = errorText(*entry.error);
        error->setWordWrap(true);
        content->addWidget(error);
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setEnabled(!importing_);
        const QString source = entry.sourceTable;
        connect(retry, &QPushButton::clicked, this, [this, source] { runImport(source); });
        content->addWidget(retry, 0, Qt::AlignLeft);
    }
    layout_->addWidget(card);
}

// One entry's bar and status line, updated in place so a progress report does not rebuild the step (the
// "Import as" fields keep their focus while a run goes on).
void OdbcImportStep::showProgress(int index) {
    if (index < 0 || index >= progress_.size() || index >= progressBars_.size())
        return;
    const Progress &entry = progress_[index];
    const auto [fraction, step] = shownProgress(entry);
    progressBars_[index]->setValue(int(fraction * 1000));
    const qint64 elapsed = entry.running ? entry.timer.elapsed() : entry.elapsedMs;
    QString status = step.isEmpty() ? QString() : step + QString::fromUtf8(" · ");
    status += QString::number(entry.rowsDone);
    if (entry.totalRows)
        status += QStringLiteral(" / ") + QString::number(*entry.totalRows);
    status += countedWord(entry.totalRows.value_or(entry.rowsDone), QStringLiteral(" row"), QStringLiteral(" rows"));
    if (elapsed > 0)
        status += QString::fromUtf8(" · ") +
                  QString::number(qRound64(double(entry.rowsDone) * 1000.0 / double(elapsed))) +
                  QStringLiteral(" rows/sec");
    if (entry.running || entry.done)
        status += QString::fromUtf8(" · ") + QString::number(elapsed / 1000) + QStringLiteral("s");
    progressStatus_[index]->setText(status);
}

// While the rows are read, the share is the rows read of the rows counted before; after that, how far the
// engine is with the statement running. Without a count the bar stands at 0.15 while the rows are read.
std::pair<double, QString> OdbcImportStep::shownProgress(const Progress &entry) const {
    const bool counted = entry.totalRows && *entry.totalRows > 0;
    if (entry.done)
        return {1.0, QString()};
    if (!entry.running || !entry.load)
        return {counted ? std::clamp(double(entry.rowsDone) / double(*entry.totalRows), 0.0, 1.0) : 0.0, QString()};
    const auto at = entry.load->shown(std::nullopt);
    if (!at)
        return {counted ? 0.0 : 0.15, QString()};
    std::optional<double> statement;
    if (at->first != QLatin1String(kOdbcReadingStep))
        statement = state_.manager.statementProgress();
    else if (counted)
        statement = 100.0 * double(entry.rowsDone) / double(*entry.totalRows);
    const auto shown = entry.load->shown(statement);
    const double fraction = shown->second / 100.0;
    return {counted ? fraction : std::max(fraction, 0.15), shown->first};
}

OdbcImportConfig OdbcImportStep::buildConfig(const QList<OdbcSourceColumn> &columns, const QString &tableName,
                                             const QString &sql, const QString &sourceTable) const {
    OdbcImportConfig config;
    config.version = 1;
    connection_.describeConnection(config);
    config.sourceTable = sourceTable;
    config.tableName = tableName;
    config.sourceSql = sql;
    config.rowLimit = rowLimit();
    for (const OdbcSourceColumn &column : columns) {
        if (!column.isMapped())
            continue;
        config.sourceColumns.append(column.sourceName);
        config.destinationColumns.append(column.destinationName.trimmed());
        config.sourceColumnTypes.append(column.sourceType);
        config.columnTypes.append(odbcColumnDuckDbType(column));
    }
    return config;
}

QStringList OdbcImportStep::importErrors() const {
    QStringList out;
    for (const Progress &entry : progress_)
        if (entry.error)
            out.append(*entry.error);
    return out;
}

// The flag stops the reading between blocks; the engine's statement running then (the last rows written, the
// count) is interrupted, and the table's transaction rolled back.
void OdbcImportStep::cancelImport() {
    if (!cancel_ || !importing_)
        return;
    cancel_->store(true);
    state_.manager.cancelActiveOperation();
}

bool OdbcImportStep::confirmReplace() {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("kto_odbc_replace_question"));
    box.setWindowTitle(QStringLiteral("Replace existing data?"));
    box.setText(QStringLiteral("Replace existing data?"));
    box.setInformativeText(
        QStringLiteral("Imported tables will overwrite any existing tables with the same names in your "
                       "project. This cannot be undone."));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

void OdbcImportStep::runImport(const std::optional<QString> &singleTable) {
    if (importing_)
        return;
    const QStringList tables = singleTable ? QStringList{*singleTable} : state_.selected;
    if (tables.isEmpty() || !mayStart(singleTable.has_value()))
        return;
    startRun(tables);
    runTable(0, std::make_shared<OdbcImportResult>());
}

// The names are checked for every run, a retry too; only a run of all tables asks before replacing.
bool OdbcImportStep::mayStart(bool singleTable) {
    if (const std::optional<QString> duplicate = state_.duplicateDestinationMessage()) {
        odbcErrorNotice(this, *duplicate);
        return false;
    }
    if (replace_->isChecked() && !singleTable && !confirmReplace())
        return false;
    if (!state_.connection)
        return false;
    if (!state_.projectPath.isEmpty()) {
        try {
            state_.manager.ensureOpen(DuckDbManager::normalizePath(state_.projectPath));
        } catch (const std::exception &error) {
            odbcErrorNotice(this, QStringLiteral("Could not open the project: ") + QString::fromUtf8(error.what()));
            return false;
        }
    }
    if (!state_.manager.isOpen()) {
        odbcErrorNotice(this, QStringLiteral("No Korvel project is currently open."));
        return false;
    }
    return true;
}

void OdbcImportStep::startRun(const QStringList &tables) {
    importing_ = true;
    ticker_->start();
    importDone_ = false;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progress_.clear();
    for (const QString &table : tables) {
        Progress entry;
        entry.sourceTable = table;
        entry.destinationTable = state_.destinationTableName(table);
        entry.totalRows = state_.infos.value(table).rowCount;
        if (const std::optional<qint64> limit = rowLimit(); limit && entry.totalRows)
            entry.totalRows = std::min(*entry.totalRows, *limit);
        progress_.append(entry);
    }
    emit runStateChanged();
}

// The SELECT, the configuration kept with the table and the load's column types; throws for a table
// without mapped columns.
OdbcImportStep::TableLoad OdbcImportStep::prepareLoad(const Progress &entry) const {
    TableLoad load;
    const QList<OdbcSourceColumn> columns = state_.infos.value(entry.sourceTable).columns;
    load.sql = buildMappedSelectSql(columns, entry.sourceTable);
    const std::optional<qint64> limit = rowLimit();
    const std::optional<WindowsOdbcDriver> &driver = state_.selectedDriver;
    if (limit && driver &&
        odbcDriverTakesTop(state_.dsnMode && state_.selectedDsn ? state_.selectedDsn->driver : driver->name))
        load.sql = QStringLiteral("SELECT TOP ") + QString::number(*limit) + QLatin1Char(' ') + load.sql.mid(7);
    load.config = buildConfig(columns, entry.destinationTable, load.sql, entry.sourceTable);
    for (const OdbcSourceColumn &column : columns)
        if (column.isMapped())
            load.options.columnTypes.insert(column.destinationName.trimmed().toLower(), odbcColumnDuckDbType(column));
    load.options.maxRows = limit.value_or(0);
    return load;
}

// The loader reports from its own thread; the count reaches the entry on the UI thread while it runs.
std::function<void(qint64)> OdbcImportStep::progressReporter(int index) {
    QPointer<OdbcImportStep> self(this);
    return [self, index](qint64 rows) {
        QMetaObject::invokeMethod(
            qApp,
            [self, index, rows] {
                if (self && index < self->progress_.size() && self->progress_[index].running) {
                    self->progress_[index].rowsDone = rows;
                    self->showProgress(index);
                }
            },
            Qt::QueuedConnection);
    };
}

void OdbcImportStep::runTable(int index, const std::shared_ptr<OdbcImportResult> &imported) {
    if (index >= progress_.size()) {
        finishRun(*imported);
        return;
    }
    Progress &entry = progress_[index];
    entry.running = true;
    entry.error.reset();
    entry.rowsDone = 0;
    entry.timer.start();
    entry.load = std::make_shared<ImportProgress>();
    refresh();
    TableLoad load;
    try {
        load = prepareLoad(entry);
    } catch (const std::exception &error) {
        entry.running = false;
        entry.elapsedMs = entry.timer.elapsed();
        entry.error = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
        QTimer::singleShot(0, this, [this, imported, index] { runTable(index + 1, imported); });
        return;
    }
    load.options.replaceExisting = replace_->isChecked();
    load.options.cancelled = cancel_.get();
    load.options.onProgress = progressReporter(index);
    load.options.progress = entry.load;
    // Whether the project held the table before: a cancel then kept it as it was.
    auto existed = std::make_shared<std::atomic<bool>>(false);
    runInBackground<OdbcImportResult>(
        this,
        [manager = state_.manager.share(), connection = state_.connection, sql = load.sql, config = load.config,
         options = load.options, cancel = cancel_, existed] {
            existed->store(projectHoldsTable(*manager, config.tableName));
            return importOdbcQueryToDuckDb(*manager, *connection, sql, config.tableName, config, options);
        },
        [this, index, imported, existed](const std::optional<OdbcImportResult> &result, const QString &error) {
            tableDone(index, imported, result, error, existed->load());
        });
}

void OdbcImportStep::tableDone(int index, const std::shared_ptr<OdbcImportResult> &imported,
                               const std::optional<OdbcImportResult> &result, const QString &error, bool existed) {
    Progress &e = progress_[index];
    e.running = false;
    e.elapsedMs = e.timer.elapsed();
    if (result) {
        e.done = true;
        e.rowsDone = result->rowCount();
        imported->tables.append(result->tables);
    } else {
        e.error = cancel_ && cancel_->load() ? importCancelledText(existed ? e.destinationTable : QString())
                                             : redactSecrets(error);
    }
    // A cancel stops the run: the tables after this one are left unstarted.
    const bool stop = cancel_ && cancel_->load();
    runTable(stop ? int(progress_.size()) : index + 1, imported);
}

void OdbcImportStep::finishRun(const OdbcImportResult &imported) {
    importing_ = false;
    ticker_->stop();
    bool all = true;
    for (const Progress &entry : progress_)
        all = all && entry.done;
    importDone_ = all;
    if (!imported.tables.isEmpty())
        importResult_ = imported;
    emit runStateChanged();
    emit importFinished();
}

QString odbcUnreadValuesText(const OdbcImportResult &result) {
    const qint64 total = result.unreadValues();
    if (total <= 0)
        return {};
    QList<ImportUnreadColumn> columns;
    for (const OdbcImportedTable &table : result.tables)
        for (ImportUnreadColumn column : table.unreadColumns) {
            if (result.tables.size() > 1)
                column.column = table.tableName + QLatin1Char('.') + column.column;
            columns.append(column);
        }
    return QStringLiteral("%1 value(s) could not be read as their column's type and were left empty: ").arg(total) +
           importUnreadColumnsText(columns) + QLatin1Char('.');
}

} // namespace kto
