#pragma once

#include "importers/odbc/access_table_lister.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kto {

class OdbcConnection;
struct OdbcWizardState;
struct WindowsOdbcDriver;

// The wizard's third step: the source's tables, searchable, with their row and column counts fetched one
// table at a time in the background, and the ones to import checked.
class OdbcTableSelectionStep : public QWidget {
    Q_OBJECT
public:
    explicit OdbcTableSelectionStep(OdbcWizardState &state, QWidget *parent = nullptr);

    void refresh();
    // Lists the tables anew over the open connection; the first one is selected.
    void loadTables();

    // How the source's tables are listed (on a worker thread); tests wrap it to stand for a source that
    // fails in its own way.
    using TableLister = std::function<AccessTableListing(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                                         const std::optional<QString> &databaseFile)>;
    void setTableLister(TableLister lister) { tableLister_ = std::move(lister); }
    static AccessTableListing listSourceTables(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                               const std::optional<QString> &databaseFile);

signals:
    void tablesListed();

private:
    QLayout *buildButtons();
    void selectAllShown();
    void deselectAll();
    void toggle(QListWidgetItem *item);
    void select(const QString &table);
    // Adds one tile per shown table; answers how many were shown.
    int addTiles();
    void listed(quint64 generation, const std::optional<AccessTableListing> &listing, const QString &error);
    void loadStats(quint64 generation, int index);
    void refreshIfShown();

    OdbcWizardState &state_;
    TableLister tableLister_ = &OdbcTableSelectionStep::listSourceTables;
    bool loading_ = false;
    bool rebuilding_ = false;
    std::optional<QString> listingNote_;
    quint64 listGeneration_ = 0;
    QLineEdit *search_ = nullptr;
    QPushButton *selectAll_ = nullptr, *deselectAll_ = nullptr;
    QListWidget *list_ = nullptr;
    QLabel *count_ = nullptr, *note_ = nullptr;
};

} // namespace kto
