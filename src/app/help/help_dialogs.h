#pragma once

// The help dialogs: the Korvel (SQL) help, the ACL Zivavador help and the welcome screen's getting-started
// help. Each is modal, scrolls its text in a box of fixed size and closes with "Close".

#include "model/settings/app_mode.h"

class QWidget;

namespace kto {

// Help → Help: the SQL help in the Quindle mode, the ACL help otherwise.
void showHelpDialog(QWidget *context, AppMode mode);
void showSqlHelpDialog(QWidget *context);
void showAclHelpDialog(QWidget *context);
void showWelcomeHelpDialog(QWidget *context, bool aclEnabled);

} // namespace kto
