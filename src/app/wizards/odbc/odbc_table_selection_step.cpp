/*
 * Lets the user tick which of an ODBC source's tables to import, keeping the ticks and their
 * destination names in the wizard state it shares by reference. The list widget is only a view:
 * each change goes into that state first, then refresh() rebuilds every tile from it. loadTables()
 * runs the lister in the background, listed() stores the names and selects the first, and
 * loadStats() then works through the tables, one background task per table. Each listing takes a
 * new generation number, and results carrying an older one are dropped.
 */
#include "wizards/odbc/odbc_table_selection_step.h"

#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_table_loader.h"
#include "platform/credential_redaction.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "wizards/import_wizard_common.h"
#include "wizards/odbc/odbc_wizard_failure.h"
#include "wizards/odbc/odbc_wizard_state.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

// "12 rows · 3 cols" under a table's name, once its statistics are in.
QString tileStats(const OdbcSourceTableInfo &info) {
    // While the counts are being fetched this text stands in for both; afterwards a column count
    // that could not be read shows as a dash.
    if (info.loadingStats)
        return QString::fromUtf8("Loading stats…");
    return formatRowCount(info.rowCount) + QString::fromUtf8(" rows · ") +
           (info.columnCount ? QString::number(*info.columnCount) : QString::fromUtf8("—")) + QStringLiteral(" cols");
}

} // namespace

OdbcTableSelectionStep::OdbcTableSelectionStep(OdbcWizardState &state, QWidget *parent)
    : QWidget(parent), state_(state) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(odbcHeading(QStringLiteral("Select tables to import")));
    search_ = odbcField(QString::fromUtf8("Search tables…"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(search_);
    layout->addLayout(buildButtons());
    layout->addWidget(state_.errors.label(QStringLiteral("tables")));
    note_ = odbcMuted(QString());
    layout->addWidget(note_);
    list_ = new QListWidget;
    list_->setMinimumHeight(300);
    list_->setFont(importMonospaceFont(13));
    list_->setSpacing(2);
    // itemChanged reports changes made by code as well as the user's clicks, which is why toggle()
    // checks rebuilding_.
    connect(list_, &QListWidget::itemChanged, this, &OdbcTableSelectionStep::toggle);
    layout->addWidget(list_);
    count_ = new QLabel;
    odbcSemiBold(count_);
    layout->addWidget(count_);
}

QLayout *OdbcTableSelectionStep::buildButtons() {
    auto *buttons = new QHBoxLayout;
    selectAll_ = new QPushButton(QStringLiteral("Select all"));
    deselectAll_ = new QPushButton(QStringLiteral("Deselect all"));
    buttons->addWidget(selectAll_);
    buttons->addWidget(deselectAll_);
    buttons->addStretch();
    connect(selectAll_, &QPushButton::clicked, this, &OdbcTableSelectionStep::selectAllShown);
    connect(deselectAll_, &QPushButton::clicked, this, &OdbcTableSelectionStep::deselectAll);
    return buttons;
}

// Appends without looking for a duplicate, so callers first check that the table is not selected
// or, as in listed(), have just emptied the selection.
void OdbcTableSelectionStep::select(const QString &table) {
    state_.selected.append(table);
    state_.ensureDestinationName(table);
}

void OdbcTableSelectionStep::selectAllShown() {
    // Walks the tiles rather than the source's tables, so a search narrows what gets selected. The
    // "Loading tables…" and "No tables found." rows carry no UserRole name and are skipped.
    for (int i = 0; i < list_->count(); ++i) {
        const QString name = list_->item(i)->data(Qt::UserRole).toString();
        if (!name.isEmpty() && !state_.selected.contains(name))
            select(name);
    }
    refresh();
}

// Tables that the search hides are deselected too.
void OdbcTableSelectionStep::deselectAll() {
    // The names must go before the selection is cleared, since the selection is what tells which
    // ones to remove.
    for (const QString &name : state_.selected)
        state_.destinationNames.remove(name);
    state_.selected.clear();
    refresh();
}

void OdbcTableSelectionStep::toggle(QListWidgetItem *item) {
    if (rebuilding_)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    // itemChanged does not say what changed, so a checked item may already be selected; the test
    // keeps it from being added twice.
    if (item->checkState() == Qt::Checked && !state_.selected.contains(name)) {
        select(name);
    } else if (item->checkState() != Qt::Checked) {
        state_.selected.removeAll(name);
        state_.destinationNames.remove(name);
    }
    // Rebuilding deletes every item, including the one whose change is still being signalled, so
    // it waits until control is back in the event loop.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void OdbcTableSelectionStep::refresh() {
    rebuilding_ = true;
    list_->clear();
    // Stays 0 while loading or when nothing matches, which disables "Select all".
    int shown = 0;
    if (loading_) {
        list_->addItem(QString::fromUtf8("Loading tables…"));
    } else {
        shown = addTiles();
        if (shown == 0) {
            auto *item = new QListWidgetItem(QStringLiteral("No tables found."));
            item->setFlags(Qt::NoItemFlags);
            list_->addItem(item);
        }
    }
    rebuilding_ = false;
    selectAll_->setEnabled(shown > 0);
    // Depends on the selection and not on the tiles shown, because deselectAll() also clears
    // tables hidden by the search.
    deselectAll_->setEnabled(!state_.selected.isEmpty());
    note_->setVisible(listingNote_.has_value());
    note_->setText(listingNote_.value_or(QString()));
    count_->setText(QString::number(state_.selected.size()) + QStringLiteral(" table(s) selected"));
}

int OdbcTableSelectionStep::addTiles() {
    const QString filter = search_->text().trimmed().toLower();
    int shown = 0;
    // A name that occurs twice in the source's list gets one tile, and counts once in the number
    // returned.
    QSet<QString> listed;
    for (const QString &name : state_.sourceTables) {
        // Matches anywhere in the name, ignoring case and outer spaces: " Ord " becomes "ord" and
        // finds "Orders" and "old_orders". An empty filter lets every name through.
        if (listed.contains(name) || (!filter.isEmpty() && !name.toLower().contains(filter)))
            continue;
        listed.insert(name);
        QString stats = tileStats(state_.infos.value(name));
        const bool chosen = state_.selected.contains(name);
        if (chosen)
            stats += QStringLiteral("\nImport as: ") + state_.destinationTableName(name);
        auto *item = new QListWidgetItem(
            MaterialIcons::icon(QStringLiteral("table_chart"), ThemeHelper::getSecondaryTextColor()),
            name + QStringLiteral("\n") + stats);
        // The tile's text also holds the statistics, so the bare name is kept here for toggle()
        // and selectAllShown() to read back.
        item->setData(Qt::UserRole, name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        if (chosen)
            item->setBackground(withOpacity(AppTheme::current().scheme.primary, 0.10));
        list_->addItem(item);
        ++shown;
    }
    return shown;
}

AccessTableListing OdbcTableSelectionStep::listSourceTables(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                                            const std::optional<QString> &databaseFile) {
    // The database file matters only to the Access listing; other drivers are asked for their
    // catalog, and give no note.
    if (driver.isAccessDriver())
        return listAccessOdbcTables(connection, databaseFile);
    return AccessTableListing{parseCatalogTableNames(connection.catalogTables()), std::nullopt};
}

void OdbcTableSelectionStep::loadTables() {
    if (!state_.connection || !state_.selectedDriver)
        return;
    loading_ = true;
    refresh();
    // If loadTables() runs twice, the calls take, say, 4 and 5; when the result for 4 arrives it
    // no longer equals listGeneration_ and is ignored. The step also ends the statistics chain of
    // the earlier listing.
    const quint64 generation = ++listGeneration_;
    // The task gets its own copies of the driver, file and lister, so it does not read the wizard
    // state while the user goes on changing it.
    const WindowsOdbcDriver driver = *state_.selectedDriver;
    runInBackground<AccessTableListing>(
        this,
        [connection = state_.connection, driver, file = state_.databaseFile, list = tableLister_] {
            try {
                return list(*connection, driver, file);
            } catch (const OdbcError &error) {
                // An ODBC error is reworded as a table listing failure, an OdbcWizardFailure
                // passes unchanged, and other standard exceptions get the "Exception: " prefix.
                throw OdbcWizardFailure(
                    odbcFailureMessage(QStringLiteral("Table listing"), error.message).toStdString());
            } catch (const OdbcWizardFailure &) {
                throw;
            } catch (const std::exception &error) {
                throw OdbcWizardFailure("Exception: " + std::string(error.what())); // a plain failure's text form
            }
        },
        [this, generation](const std::optional<AccessTableListing> &listing, const QString &error) {
            listed(generation, listing, error);
        });
}

void OdbcTableSelectionStep::listed(quint64 generation, const std::optional<AccessTableListing> &listing,
                                    const QString &error) {
    // loading_ is left set here, as it now belongs to the newer listing.
    if (generation != listGeneration_)
        return;
    loading_ = false;
    // A failed listing leaves the earlier tables and selection in place, and tablesListed() is
    // still emitted so that listeners learn the attempt has ended.
    if (!listing) {
        odbcErrorNotice(this, QStringLiteral("Could not list tables: ") + redactSecrets(error));
        refresh();
        emit tablesListed();
        return;
    }
    state_.sourceTables = listing->names;
    listingNote_ = listing->note;
    state_.infos.clear();
    for (const QString &name : state_.sourceTables)
        state_.infos.insert(name, OdbcSourceTableInfo{name});
    // Selections and destination names belong to the previous listing, so they are emptied before
    // the first table is selected.
    state_.selected.clear();
    state_.destinationNames.clear();
    if (!state_.sourceTables.isEmpty())
        select(state_.sourceTables.first());
    refresh();
    emit tablesListed();
    loadStats(generation, 0);
}

void OdbcTableSelectionStep::refreshIfShown() {
    if (state_.step == OdbcWizardStep::selectTables)
        refresh();
}

// One table at a time, so an import or a column load queued meanwhile is not held up for long.
void OdbcTableSelectionStep::loadStats(quint64 generation, int index) {
    // Ends the chain after the last table, or as soon as a newer listing has begun or the
    // connection is gone.
    if (generation != listGeneration_ || index >= state_.sourceTables.size() || !state_.connection)
        return;
    const QString name = state_.sourceTables[index];
    state_.infos[name].loadingStats = true;
    refreshIfShown();
    runInBackground<std::pair<std::optional<qint64>, std::optional<qint64>>>(
        this,
        [connection = state_.connection, name] {
            std::optional<qint64> columns;
            // A failure here leaves only the column count empty; the row count is still tried.
            try {
                columns = parseCatalogColumns(connection->catalogColumns(name)).size();
            } catch (const std::exception &) {}
            return std::pair{columns, tryFetchRowCount(*connection, name)};
        },
        [this, generation, index, name](auto stats, const QString &) {
            if (generation != listGeneration_)
                return;
            // The generation test above ensures that infos still belongs to the listing this name
            // came from.
            OdbcSourceTableInfo &info = state_.infos[name];
            info.loadingStats = false;
            if (stats) {
                if (stats->first)
                    info.columnCount = stats->first;
                if (stats->second)
                    info.rowCount = stats->second;
            }
            refreshIfShown();
            // Goes on even when this table's counts failed. With three tables the indexes run 0,
            // 1, 2, and the call with 3 returns at once.
            loadStats(generation, index + 1);
        });
}

} // namespace kto
