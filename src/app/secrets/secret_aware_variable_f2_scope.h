#pragma once

#include "secrets/secret_pick_rows.h"

#include <QDialog>
#include <QObject>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace kto {

// "Insert variable or secret": the session variables and the secrets' placeholders; never a value.
class SecretAwareVariablePickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit SecretAwareVariablePickerDialog(const QString &projectPath, QWidget *parent = nullptr);
    std::optional<QString> chosen() const { return chosen_; }

    void load();
    void applySearch();
    void choose(const QString &insert);

    QLineEdit *searchField() const { return search_; }
    QListWidget *list() const { return list_; }
    QLabel *messageLabel() const { return message_; }
    // While the list is read off the UI thread.
    bool loading() const { return loading_; }

private:
    QString projectPath_;
    bool loading_ = false;
    QList<SecretPickRow> rows_;
    QLineEdit *search_;
    QStackedWidget *stack_;
    QLabel *message_;
    QListWidget *list_;
    std::optional<QString> chosen_;
};

// The chosen insert text, or none when cancelled.
std::optional<QString> showSecretAwareVariablePickerDialog(QWidget *context, const QString &projectPath);

// Around a text field of an import screen: F2, or typing "{{", opens the picker and inserts the chosen
// placeholder at the caret (the first "{" is taken out again, the second never typed; both come back
// when the picker is cancelled). Without a project the field behaves as it always does.
class SecretAwareVariableF2Scope : public QObject {
    Q_OBJECT
public:
    using Picker = std::function<std::optional<QString>(QWidget *, const QString &)>;
    SecretAwareVariableF2Scope(QLineEdit *field, const std::optional<QString> &projectPath, QObject *parent = nullptr);

    void setProjectPath(const std::optional<QString> &projectPath) { projectPath_ = projectPath; }
    // The picker dialog by default; tests answer it.
    void setPicker(Picker picker) { picker_ = std::move(picker); }
    // Without a project F2 and "{{" are still taken from the field, opening nothing.
    void setTakesKeysWithoutProject(bool takes) { keysWithoutProject_ = takes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Inserts what the picker gives; nothing without a project or when cancelled.
    void openPicker();
    bool hasProject() const { return projectPath_ && !projectPath_->trimmed().isEmpty(); }

    QLineEdit *field_;
    std::optional<QString> projectPath_;
    Picker picker_;
    bool keysWithoutProject_ = false;
};

} // namespace kto
