#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace kto {

class ProjectFileService;

enum class ProjectCleanupOutcome { completed, forced };
QString projectCleanupOutcomeText(ProjectCleanupOutcome outcome);

// The clean-up progress dialog: it cannot be dismissed; "Force close" appears after forceCloseAfterMs.
class ClosingCleanupDialog : public QDialog {
    Q_OBJECT
public:
    explicit ClosingCleanupDialog(int forceCloseAfterMs, QWidget *parent = nullptr);
    bool forceCloseShown() const;

signals:
    void forceCloseRequested();

public slots:
    void reject() override {} // neither Escape nor the window's close button ends the clean-up

private:
    QLabel *slowText_;
    QPushButton *forceClose_;
};

using ShouldStop = std::function<bool()>;
using CleanupOperation = std::function<void(const ShouldStop &shouldStop)>;

class ProjectCloser {
public:
    static constexpr int kForceCloseAfterMs = 20000;
    enum class SaveAnswer { cancel, discard, save };

    // Runs the clean-up on a worker thread behind the progress dialog. "Force close" makes shouldStop
    // answer true and interrupts the running statement; the run still waits for the clean-up to return, so
    // the caller never closes the database under a running statement.
    static ProjectCleanupOutcome runCleanupWithProgressDialog(const CleanupOperation &onBeforeClose, QWidget *context,
                                                              const std::function<bool()> &isMounted,
                                                              ProjectFileService &service,
                                                              int forceCloseAfterMs = kForceCloseAfterMs);

    // "Save Changes?" about the named unsaved item: an answer, or cancel when the question is closed without one.
    static SaveAnswer askSaveChanges(QWidget *context, const QString &unsavedItem);

    // Closes the project: the save question when unsavedItem names something, the clean-up, the database;
    // then clears the page and returns to the welcome screen. "Save" runs saveUnsavedItem. False when
    // cancelled, when the save failed or the page is gone.
    static bool closeAllProjectFiles(QWidget *context, const std::optional<QString> &unsavedItem,
                                     const std::function<bool()> &isMounted, const CleanupOperation &onBeforeClose,
                                     const std::function<void()> &returnToWelcome,
                                     const std::function<void()> &resetHistory,
                                     const std::function<void()> &clearProjectState,
                                     const std::function<bool()> &saveUnsavedItem, ProjectFileService &service,
                                     int forceCloseAfterMs = kForceCloseAfterMs);
};

} // namespace kto
