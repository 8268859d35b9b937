#pragma once

#include "shell/app_update_check.h"

#include <QPointer>
#include <QPushButton>
#include <functional>

class QDialog;

namespace kto {

// "Update available": offers the downloads page in the browser; a click beside it closes it.
QDialog *createAppUpdateAvailableDialog(QWidget *parent, const QString &latestVersion);
void showAppUpdateAvailableDialog(QWidget *context, const QString &latestVersion);

// Runs the manual check and reports it (the update dialog, or a notice); done runs afterwards.
void performManualUpdateCheck(QWidget *context, std::function<void()> done = {});

// "Check version now": runs the manual check in place; a press while checking does nothing.
class CheckVersionNowButton : public QPushButton {
    Q_OBJECT
public:
    explicit CheckVersionNowButton(QWidget *parent = nullptr);
    bool isChecking() const { return checking_; }

private:
    void setChecking(bool checking);
    void check();
    bool checking_ = false;
};

} // namespace kto
