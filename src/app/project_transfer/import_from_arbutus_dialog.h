#pragma once

#include "project_transfer/arbutus_project_parser.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;

namespace kto {

class DuckDbManager;

// Picks tables of an Arbutus folder (found by their .FIL and .FMT pairs) and loads them into the open
// Korvel project behind the progress dialog.
class ImportFromArbutusDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for any .FIL of the folder, then shows the folder's tables; a folder without any shows the
    // notice that explains the pairing.
    static void showFor(QWidget *parent, DuckDbManager &manager, const QString &targetPath,
                        const std::function<void(int tables)> &onImportComplete);

    ImportFromArbutusDialog(DuckDbManager &manager, const QString &folderPath, const QString &targetPath,
                            const QList<ArbutusTableDescriptor> &tables, std::function<void(int)> onImportComplete,
                            QWidget *parent = nullptr);

private:
    void toggleAll();
    void refreshButtons();
    void importSelected();
    void setImporting(bool importing);

    DuckDbManager &manager_;
    QString folderPath_;
    QString targetPath_;
    QList<ArbutusTableDescriptor> tables_;
    std::function<void(int)> onImportComplete_;
    QList<QCheckBox *> boxes_;
    QPushButton *toggle_;
    QPushButton *cancel_;
    QPushButton *import_;
    bool importing_ = false;
};

} // namespace kto
