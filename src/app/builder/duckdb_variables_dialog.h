#pragma once

// "System variables" / "Variables from this run": the plain DuckDB session variables of the open
// project, with copy buttons and "Delete all"; and "Insert variable", the picker behind F2 in fields that
// take {{name}} placeholders.

#include "variables/duckdb_variables.h"

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

namespace kto {

class DuckDbManager;
class SecretAwareVariableF2Scope;

struct DuckDbVariablesDialogOptions {
    std::optional<QString> contextHint;
    QStringList featuredNames;
    bool preferFeaturedOnly = false;
};

class DuckDbVariablesDialog : public QDialog {
    Q_OBJECT
public:
    DuckDbVariablesDialog(DuckDbManager &manager, const QString &projectPath, const ResultRows &rows,
                          const DuckDbVariablesDialogOptions &options, QWidget *parent = nullptr);

    QPushButton *deleteAllButton() const { return deleteAll_; }
    QPushButton *closeButton() const { return close_; }
    QTableWidget *table() const { return table_; }
    QPushButton *showAllButton() const { return showAllButton_; }
    const ResultRows &rows() const { return rows_; }
    bool isShowingAll() const { return showAll_; }

    // Asks first unless `confirmed`.
    void deleteAll(bool confirmed = false);

private:
    void rebuildBody();
    void fillTable(const ResultRows &rows);

    DuckDbManager &manager_;
    QString projectPath_;
    ResultRows rows_;
    DuckDbVariablesDialogOptions options_;
    VariablesDialogView view_;
    bool showAll_ = true;
    bool busy_ = false;

    QVBoxLayout *body_;
    QWidget *bodyContent_ = nullptr;
    QTableWidget *table_ = nullptr;
    QPushButton *showAllButton_ = nullptr;
    QPushButton *deleteAll_;
    QPushButton *close_;
};

// Loads the rows first (a red notice "Could not load variables: " on failure, and no dialog).
void showDuckDbVariablesDialog(QWidget *context, DuckDbManager &manager, const QString &projectPath,
                               const DuckDbVariablesDialogOptions &options = {});

class DuckDbVariablesInsertPickerDialog : public QDialog {
    Q_OBJECT
public:
    DuckDbVariablesInsertPickerDialog(DuckDbManager &manager, const QString &projectPath, QWidget *parent = nullptr);
    std::optional<QString> chosen() const { return chosen_; }
    QLineEdit *searchField() const { return search_; }
    QListWidget *list() const { return list_; }
    QLabel *messageLabel() const { return message_; }

private:
    void load();
    void applySearch();

    DuckDbManager &manager_;
    QString projectPath_;
    QList<VariablePickRow> rows_;
    bool failed_ = false;
    bool loading_ = false; // the variables are being read off the window's thread
    QLineEdit *search_;
    QStackedWidget *stack_;
    QLabel *message_;
    QListWidget *list_;
    std::optional<QString> chosen_;
};

// "{{name}}" of the chosen variable, or none; none at once for a blank project path.
std::optional<QString> showDuckDbVariablesInsertPickerDialog(QWidget *context, const QString &projectPath);

// F2 (or a second "{") in the field opens the plain variables picker; the scope is the secrets' one with
// this picker, so both kinds of field behave alike. Without a project the keys are still taken and
// nothing opens (the two braces come back, as after a cancelled picker).
SecretAwareVariableF2Scope *installDuckDbVariableF2Scope(QLineEdit *field, const std::optional<QString> &projectPath);

} // namespace kto
