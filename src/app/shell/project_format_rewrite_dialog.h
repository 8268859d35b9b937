#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace kto {

class ProjectFileService;

// The rewrite of a project saved in the engine's older storage format, which its open does once, run on a thread
// of its own while this dialog shows its step and time and the window goes on drawing. The original is left as it
// was until its copy is whole, so Cancel stops the rewrite (and the open) while the copy is being made; its last
// step, the rename, cannot be stopped and is said to be so.
class ProjectFormatRewriteDialog : public QDialog {
    Q_OBJECT
public:
    // When opening the project rewrites it first, rewrites it here and says how that ended. False when the user
    // stopped it: the project is not opened, and its file is as it was. True at once when there is nothing to
    // rewrite, the project is open already, or there is no window to show it in (the open then rewrites it).
    static bool rewriteIfDue(ProjectFileService &service, const QString &path, QWidget *context);

    static QString dialogObjectName() { return QStringLiteral("projectFormatRewrite"); }

protected:
    // Escape and the window's close button ask for a stop; the dialog closes once the rewrite has ended.
    void reject() override;

private:
    struct Work;
    ProjectFormatRewriteDialog(std::shared_ptr<Work> work, const QString &path, QWidget *parent);
    void requestStop();
    void refresh();

    std::shared_ptr<Work> work_;
    QLabel *step_;
    QPushButton *cancel_;
    QTimer *poll_;
    QElapsedTimer clock_;
};

} // namespace kto
