#pragma once

#include "runner/command_log_script.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;

namespace kto {

class DuckDbManager;

// "Save As SQL Script": a name (required), an optional description and the body's length. "Save" closes
// it only with a name that is not blank.
class SaveLogScriptDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveLogScriptDialog(int bodyLength, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return name_; }
    QPlainTextEdit *descriptionField() const { return description_; }
    SavedScriptDetails details() const;

    // Asks for the name and stores the trimmed body as a new project script off the UI thread; the
    // notices say how it went. `done` gets the new script's id, or none when nothing was stored
    // (an empty body, a cancel, a failure).
    static void promptSaveNewSqlScript(QWidget *context, DuckDbManager &manager, const QString &projectPath,
                                       const QString &body, const std::function<void(std::optional<QString>)> &done);

private:
    void trySave();
    QLineEdit *name_;
    QPlainTextEdit *description_;
};

} // namespace kto
