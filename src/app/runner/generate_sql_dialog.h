#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace kto {

class DuckDbManager;
struct GenerateSqlRequest;

// "Generated SQL Code": the script the open flow would run, selectable, with "Close" and "Save as SQL
// Script".
class GenerateSqlDialog : public QDialog {
    Q_OBJECT
public:
    explicit GenerateSqlDialog(const QString &script, QWidget *parent = nullptr);
    QPlainTextEdit *scriptView() const { return view_; }
    bool saveRequested() const { return saveRequested_; }

    // Generates the script of the request's flow off the window's thread (its charts saved into the open
    // project) and then shows it; a save goes into the open project (the name dialog) or to a .sql file.
    // Failures become red notices. `reloadProjectObjects` lists a script saved into the project. Returns at
    // once; `manager` must outlive the dialog.
    static void generateSqlCode(QWidget *context, DuckDbManager &manager, const GenerateSqlRequest &request,
                                const std::function<void()> &reloadProjectObjects);

private:
    static void showGenerated(QWidget *context, DuckDbManager &manager, const GenerateSqlRequest &request,
                              const QString &script, const std::function<void()> &reloadProjectObjects);
    QPlainTextEdit *view_;
    bool saveRequested_ = false;
};

// "Save SQL Script": the name for a generated script (required) and an optional description.
class GeneratedScriptNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit GeneratedScriptNameDialog(QWidget *parent = nullptr);
    QLineEdit *nameField() const { return name_; }
    QPlainTextEdit *descriptionField() const { return description_; }
    QString name() const;        // trimmed
    QString description() const; // trimmed

private:
    void trySave();
    QLineEdit *name_;
    QPlainTextEdit *description_;
};

} // namespace kto
