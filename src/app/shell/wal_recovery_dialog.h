#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kto {

class ProjectFileService;

// "Project open conflict": explains a write-ahead log that cannot be replayed and, on request, backs the
// log up, removes it and opens the project again from its last checkpoint. Accepted when that worked. For a log
// that nothing could tell to be the project's (a project of the older storage format), it also offers to apply it.
class KtoWalRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    KtoWalRecoveryDialog(ProjectFileService &service, const QString &dbPath, const QString &errorText,
                         QWidget *parent = nullptr);

    static bool show(QWidget *context, ProjectFileService &service, const QString &dbPath, const QString &errorText);
    void recover();
    // Applies the log that nothing could tell to be the project's, as the user chose.
    void apply();
    QString statusMessage() const;
    std::optional<QString> backupPath() const { return backupPath_; }

private:
    void setStatus(const QString &text, bool busy);
    ProjectFileService &service_;
    QString dbPath_;
    QLabel *status_;
    QPushButton *cancel_, *recover_;
    QPushButton *apply_ = nullptr;
    QString recoverText_;
    bool unjudged_ = false; // the log nothing could tell to be the project's, which the user may apply
    std::optional<QString> backupPath_;
};

// The open check with recovery: true when the file opens (or was recovered), false when the user
// cancelled the recovery or stopped the rewrite of an older storage format; other failures are thrown.
// Without a context no dialog can be shown.
bool verifyProjectOpenable(ProjectFileService &service, const QString &path, QWidget *context);

} // namespace kto
