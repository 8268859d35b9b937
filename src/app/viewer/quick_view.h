#pragma once

#include "viewer/quick_view_loaders.h"

#include <QWidget>
#include <functional>

class QDialog;

namespace kto {

class DuckDbManager;

// The read-only preview of a flow, macro or script over the workspace; a refusal of its loader is shown
// through `showError` (red) and opens no dialog.
namespace QuickView {
using ErrorSink = std::function<void(const QString &text)>;
void showKoFlow(QWidget *context, DuckDbManager &database, const QString &path, const QString &flowId,
                const QString &flowName, const ErrorSink &showError);
void showMacro(QWidget *context, DuckDbManager &database, const QString &path, const QString &macroId,
               const QString &name, const ErrorSink &showError);
void showAclFlow(QWidget *context, const QString &aclProjectPath, const QString &flowName, const ErrorSink &showError);
void showKoScript(QWidget *context, DuckDbManager &database, const QString &path, const QString &scriptName,
                  const QString &scriptId, const ErrorSink &showError);
void showAclScript(QWidget *context, const QString &aclProjectPath, const QString &scriptName,
                   const ErrorSink &showError);
// The dialog itself, for tests: not shown yet.
QDialog *buildDialog(QWidget *context, const QString &title, QWidget *content, QSizeF contentSize);
QWidget *flowContent(const QuickViewGraph &graph, bool quindleMode);
QWidget *scriptContent(const QString &body);
} // namespace QuickView

} // namespace kto
