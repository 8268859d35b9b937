#pragma once

#include <QDialog>
#include <functional>

class QLabel;

namespace kto {

class ExecutionPillButton;

// The modal dialog of a running script: "Executing query..." with a turning ring and Stop. Stop asks
// once ("Stopping..." and disabled from then on); the run closes the dialog when it ends. The user
// cannot dismiss it otherwise, and the window keeps repainting since the run works elsewhere. Under the
// ring, the step that runs and how far its statement is ("Import sales · 42% done"), asked of the
// progress source four times a second.
class RunProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit RunProgressDialog(std::function<void()> stopRun, QWidget *parent = nullptr,
                               std::function<QString()> progress = {});

    bool stopping() const { return stopping_; }
    ExecutionPillButton *stopButton() const { return stop_; }
    QString statusText() const;
    QString progressText() const;
    // Ends the dialog for good (the run is over).
    void finish();

    // Opens a dialog over `parent` without waiting; at most one per window.
    static RunProgressDialog *present(QWidget *parent, std::function<void()> stopRun,
                                      std::function<QString()> progress = {});
    // Closes the one open over `parent`, if any.
    static void dismiss(QWidget *parent);

public slots:
    void reject() override; // Escape does not close a running script's dialog

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void requestStop();

    std::function<void()> stopRun_;
    std::function<QString()> progress_;
    QLabel *text_;
    QLabel *progressText_;
    ExecutionPillButton *stop_;
    bool stopping_ = false;
    bool finished_ = false;
};

} // namespace kto
