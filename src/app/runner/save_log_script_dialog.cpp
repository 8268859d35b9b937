/*
 * Asks for a name and a description for a piece of SQL and stores it as a script. The static entry
 * trims the body, waits for the dialog, then hands the values to a background task that calls
 * storeScriptFromLog; the task's callback shows a notice and reports the result. If `done` is set,
 * it gets none after an early exit or a failed store, and the new id after a successful one.
 */
#include "runner/save_log_script_dialog.h"

#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"
#include "widgets/dialog_button_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

SaveLogScriptDialog::SaveLogScriptDialog(int bodyLength, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("saveLogScriptDialog"));
    setWindowTitle(QStringLiteral("Save As SQL Script"));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Save As SQL Script"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Script Name")));
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("scriptNameField"));
    layout->addWidget(name_);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Description (optional)")));
    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("scriptDescriptionField"));
    // Tab moves on to the next field instead of typing a tab into the description.
    description_->setTabChangesFocus(true);
    const int line = description_->fontMetrics().lineSpacing();
    // Three text lines and 14 pixels more: a line spacing of 16 gives 3 * 16 + 14 = 62.
    description_->setFixedHeight(line * 3 + 14);
    layout->addWidget(description_);
    auto *length = new QLabel(QString::number(bodyLength) + QStringLiteral(" characters"));
    length->setObjectName(QStringLiteral("scriptLengthLabel"));
    QFont small = AppTheme::font(TextRole::bodySmall);
    length->setFont(small);
    QPalette muted = length->palette();
    muted.setColor(QPalette::WindowText, ThemeHelper::getSecondaryTextColor());
    length->setPalette(muted);
    layout->addWidget(length);
    layout->addSpacing(8);
    QPushButton *save = nullptr;
    layout->addLayout(cancelAndActionRow(this, QStringLiteral("Save"), QStringLiteral("saveButton"), true, &save));
    connect(save, &QPushButton::clicked, this, &SaveLogScriptDialog::trySave);
    connect(name_, &QLineEdit::returnPressed, this, &SaveLogScriptDialog::trySave);
    name_->setFocus();
}

SavedScriptDetails SaveLogScriptDialog::details() const {
    return {name_->text().trimmed(), description_->toPlainText().trimmed()};
}

// A blank name, spaces included, leaves the dialog open without a message.
void SaveLogScriptDialog::trySave() {
    if (!name_->text().trimmed().isEmpty())
        accept();
}

// An empty body or a cancel calls `done` before this method returns, but the store runs in the
// background, so there `done` can come later; what it captures must still be alive then.
void SaveLogScriptDialog::promptSaveNewSqlScript(QWidget *context, DuckDbManager &manager, const QString &projectPath,
                                                 const QString &body,
                                                 const std::function<void(std::optional<QString>)> &done) {
    // The length shown and the text stored both come from the trimmed body: "  SELECT 1; " counts
    // as 9 characters.
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty()) {
        Notice::show(context, QStringLiteral("Nothing to save"), ThemeHelper::getWarningColor(), 4000);
        if (done)
            done(std::nullopt);
        return;
    }
    SaveLogScriptDialog dialog(int(trimmed.size()), context);
    QPointer<QWidget> guard(context);
    if (dialog.exec() != QDialog::Accepted || !guard) {
        if (done)
            done(std::nullopt);
        return;
    }
    const SavedScriptDetails details = dialog.details();
    // The task holds its own share of the manager and copies of the strings, so it does not depend
    // on the caller's references once this method has returned.
    const std::shared_ptr<DuckDbManager> db = manager.share();
    runInBackground<QString>(
        context, [db, projectPath, trimmed, details] { return storeScriptFromLog(*db, projectPath, trimmed, details); },
        [guard, details, done](const std::optional<QString> &id, const QString &error) {
            // A missing id is the failure case; the error is shown here, and `done` learns only
            // that nothing was stored.
            if (!id) {
                Notice::show(guard, QStringLiteral("Error saving script: ") + error, ThemeHelper::getErrorColor(),
                             5000);
                if (done)
                    done(std::nullopt);
                return;
            }
            Notice::show(guard,
                         QStringLiteral("SQL script \"") + details.name + QStringLiteral("\" saved successfully"),
                         ThemeHelper::getSuccessColor(), 4000);
            if (done)
                done(id);
        });
}

} // namespace kto
