#pragma once

#include "secrets/kto_secret.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;

namespace kto {

// What the add/edit form closes with.
struct SecretFormResult {
    QString name;
    KtoSecretType type = KtoSecretType::password;
    std::optional<QString> username;
    std::optional<QString> description;
    std::optional<QString> value; // exactly as typed
    bool remove = false;          // the form's Delete button

    static SecretFormResult deletion() { return {{}, KtoSecretType::password, {}, {}, {}, true}; }
};

// The add (no secret) or edit form of one secret. The value field never shows its text and is always
// empty when the form opens: a stored value is never displayed again.
class SecretFormDialog : public QDialog {
    Q_OBJECT
public:
    explicit SecretFormDialog(const std::optional<KtoSecret> &secret, QWidget *parent = nullptr);
    std::optional<SecretFormResult> formResult() const { return result_; }

    // Save: nothing happens for a blank name (or, when adding, an empty value).
    void save();
    void requestDelete();

    QLineEdit *nameField() const { return name_; }
    QLineEdit *usernameField() const { return username_; }
    QLineEdit *descriptionField() const { return description_; }
    QLineEdit *valueField() const { return value_; }
    QComboBox *typeChoice() const { return type_; }
    QLabel *nameProblemLabel() const { return nameProblem_; }

private:
    bool editing_;
    QLineEdit *name_;
    QLineEdit *username_;
    QLineEdit *description_;
    QLineEdit *value_;
    QComboBox *type_;
    QLabel *nameProblem_;
    std::optional<SecretFormResult> result_;
};

// Lists, adds, edits, re-enters and deletes the secrets of the open Korvel project. Every action opens
// the project database only when it is not open already, and closes it again then.
class SecretsManagerDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::show;
    // Opens the dialog modally for the project and returns when it closes.
    static void show(QWidget *context, const QString &projectPath);

    explicit SecretsManagerDialog(const QString &projectPath, QWidget *parent = nullptr);

    // How the form and the delete question are asked; the dialogs by default, answers in tests.
    using FormRunner = std::function<std::optional<SecretFormResult>(QWidget *, const std::optional<KtoSecret> &)>;
    using DeleteConfirmer = std::function<bool(QWidget *, const QString &question)>;
    void setFormRunner(FormRunner runner) { formRunner_ = std::move(runner); }
    void setDeleteConfirmer(DeleteConfirmer confirmer) { confirmDelete_ = std::move(confirmer); }

    void reload();
    void addSecret();
    void editSecret(const QString &name);
    void deleteSecret(const QString &name);

    QTableWidget *table() const { return table_; }
    QLabel *messageLabel() const { return message_; }
    const QList<KtoSecret> &secrets() const { return secrets_; }
    // The red notice of the last failed save.
    const QString &lastSaveError() const { return lastSaveError_; }
    // "Delete secret "x"?" or the list of flows and scripts that mention it.
    static QString deleteQuestion(const QString &name, const QStringList &referencers);

private:
    void fillTable();
    void applyForm(const std::optional<KtoSecret> &edited, const SecretFormResult &result);
    void showSaveError(const QString &text);

    QString projectPath_;
    QStackedWidget *stack_;
    QLabel *message_;
    QTableWidget *table_;
    QList<KtoSecret> secrets_;
    QString lastSaveError_;
    FormRunner formRunner_;
    DeleteConfirmer confirmDelete_;
};

} // namespace kto
