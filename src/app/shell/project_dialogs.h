#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

namespace kto {

class ProjectFileService;

// "Create New Korvel Project": a name and a folder; Create closes it only when both are given.
class CreateQuindleProjectDialog : public QDialog {
    Q_OBJECT
public:
    explicit CreateQuindleProjectDialog(QWidget *parent = nullptr);
    void setLocation(const QString &folder);
    QString projectName() const;
    QString location() const { return location_; }
    // The new file: the folder joined with the trimmed name and ".kto".
    QString projectPath() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tryCreate();
    QLineEdit *name_;
    QLabel *locationLabel_;
    QString location_;
};

using ProjectCallback = std::function<void(const QString &path, const QString &name)>;
// Picks one existing file; empty when cancelled.
using FilePicker = std::function<QString(QWidget *parent)>;

// The dialog halves of the project creator and opener; their file halves live with the project database.
namespace QuindleProjectCreator {
// Runs the dialog, creates the file with its schema and calls onCreated; failures are red notices.
void createNewQuindleProject(QWidget *context, ProjectFileService &service, const ProjectCallback &onCreated);
} // namespace QuindleProjectCreator

namespace QuindleProjectOpener {
FilePicker defaultPicker();
// Picks a .kto file, runs the open check (with recovery) and calls onOpened; a failure goes to
// onError, or into a red notice when there is none.
void openQuindleProject(QWidget *context, ProjectFileService &service, const ProjectCallback &onOpened,
                        const std::function<void(const QString &)> &onError = {},
                        const FilePicker &pick = defaultPicker());
} // namespace QuindleProjectOpener

} // namespace kto
