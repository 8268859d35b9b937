#pragma once

#include "importers/odbc/odbc_catalog_helpers.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace kto {

class OdbcConnection;
struct OdbcSourceTableInfo;
struct OdbcWizardState;

// The wizard's fourth step: one card per selected table with its columns' types, sample values and
// destination names, each of them editable or left out.
class OdbcColumnMappingStep : public QWidget {
    Q_OBJECT
public:
    explicit OdbcColumnMappingStep(OdbcWizardState &state, QWidget *parent = nullptr);

    void refresh();
    // Reads the columns of every selected table anew; earlier edits are dropped.
    void loadMapping();

    // How one table's columns are read (on a worker thread); tests wrap it to hold a load.
    using ColumnLoader = std::function<QList<OdbcSourceColumn>(OdbcConnection &connection, const QString &table)>;
    void setColumnLoader(ColumnLoader loader) { columnLoader_ = std::move(loader); }
    static QList<OdbcSourceColumn> loadSourceColumns(OdbcConnection &connection, const QString &table);

signals:
    void mappingLoaded();

private:
    void autoMapAll();
    QWidget *tableCard(const QString &table, OdbcSourceTableInfo &info);
    QTableWidget *columnGrid(const QString &table, const QList<OdbcSourceColumn> &columns);
    void addColumnRow(QTableWidget *grid, const QString &table, int row, const OdbcSourceColumn &column);
    QWidget *typeCell(const QString &table, int row, const OdbcSourceColumn &column);
    void chooseType(const QString &table, int row, const QString &typeKey);
    void setTargetCell(QTableWidget *grid, const QString &table, int row, const OdbcSourceColumn &column);
    void refreshLater();

    OdbcWizardState &state_;
    ColumnLoader columnLoader_ = &OdbcColumnMappingStep::loadSourceColumns;
    bool loading_ = false;
    quint64 generation_ = 0; // a column load that a newer one overtook is dropped
    QVBoxLayout *cards_ = nullptr;
    QPushButton *autoMap_ = nullptr;
};

} // namespace kto
