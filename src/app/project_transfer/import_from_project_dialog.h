#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QPushButton;

namespace kto {

class DuckDbManager;
class SelectionSections;

// What another project offers for import.
struct ProjectImportOffer {
    QString sourcePath;
    bool sourceIsKto = false;
    QStringList tables, scripts, flows;
    bool tablesOnly = false; // only the title differs
};

using ImportCompleteCallback = std::function<void(int tables, int scripts, int flows)>;

// Lists another project's tables, scripts and flows, lets the user pick, and copies the pick into the
// open project: a Korvel target through the Korvel or ACL import (behind the progress dialog, off the UI
// thread), an ACL target file by file. Closes itself after an import has run and reports the counts.
class ImportFromProjectDialog : public QDialog {
    Q_OBJECT
public:
    // ACL target: picks the source ACL project, then the dialog (tables only).
    static void showFor(QWidget *parent, const QString &targetAclPath, const ImportCompleteCallback &onImportComplete);
    // Korvel target; "No importable items found in the selected project" when the offer is empty.
    static void showWithSource(QWidget *parent, DuckDbManager &manager, const QString &targetPath,
                               const ProjectImportOffer &offer, const ImportCompleteCallback &onImportComplete);

    ImportFromProjectDialog(DuckDbManager *manager, const QString &targetPath, bool targetIsKto,
                            const ProjectImportOffer &offer, ImportCompleteCallback onImportComplete,
                            QWidget *parent = nullptr);
    SelectionSections *sections() const { return sections_; }

private:
    void importSelected();
    void importIntoKto(const QStringList &tables, const QStringList &scripts, const QStringList &flows);
    void importIntoAcl(const QStringList &tables, const QStringList &scripts, const QStringList &flows);
    void setImporting(bool importing);

    DuckDbManager *manager_;
    QString targetPath_;
    bool targetIsKto_;
    ProjectImportOffer offer_;
    ImportCompleteCallback onImportComplete_;
    SelectionSections *sections_;
    QCheckBox *copySecrets_ = nullptr;
    QPushButton *cancel_;
    QPushButton *import_;
};

} // namespace kto
