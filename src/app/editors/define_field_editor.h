#pragma once

#include "editors/define_field_editor_model.h"
#include "model/settings/chat_settings.h"
#include "editors/task_editor_frame.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QWidget;

namespace kto {

class DuckDbManager;
class TaskEditorSession;
class TextEditingController;

class DefineFieldEditor : public TaskEditorView {
    Q_OBJECT
public:
    struct Options {
        bool embedded = false;
        bool aiAvailable = false;  // an AI provider is configured
        ChatSettings chatSettings; // the AI assist's provider
        QString projectPath;       // session variables for the suggestions and the picker
        DuckDbManager *database = nullptr;
        QString sourceTable; // the upstream table whose samples "Parse to date…" reads
        // The project tables the fields come from: the assist sends nothing where one is from a settings file.
        QStringList feedingTables;
    };
    DefineFieldEditor(DefineFieldEditorModel model, Options options, QWidget *parent = nullptr);
    ~DefineFieldEditor() override;

    const TaskEditorModel &editorModel() const override { return model_; }
    const DefineFieldEditorModel &model() const { return model_; }
    void beforeSave(const std::function<void()> &proceed) override;
    QString busyText() const override;
    QStringList busyTexts() const override { return {QStringLiteral("Checking…")}; }
    bool checking() const { return checking_; }

    // Runs the formula check off the user-interface thread; done gets called when its result is stored.
    void checkFormula(std::function<void()> done = {});

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *nameSection();
    QWidget *formulaSection();
    QWidget *conditionalSection();
    QWidget *staticSection();
    void rebuildConditions();
    void refresh();
    void showCheckResult();
    void editCondition(int position);
    // "AI assist": the dialog's suggestion fills the inputs; its warnings show, they never block.
    void openAiAssist();
    // A picked expression into the rich formula at the cursor (replacing the selection).
    void insertIntoFormula(const QString &text);
    void formulaTextChanged(const QString &text);

    DefineFieldEditorModel model_;
    Options options_;
    bool checking_ = false;
    bool checkedOnOpen_ = false;
    QPointer<QThread> worker_;
    QLineEdit *name_ = nullptr;
    QWidget *formulaBlock_ = nullptr;
    QPlainTextEdit *formula_ = nullptr;            // the ACL mode's plain field
    TextEditingController *formulaText_ = nullptr; // the rich field's text
    QPushButton *check_ = nullptr;
    QLabel *checkResult_ = nullptr;
    QWidget *staticAiRow_ = nullptr;
    QCheckBox *conditional_ = nullptr;
    QWidget *conditionsPanel_ = nullptr;
    QLabel *noConditions_ = nullptr;
    QWidget *conditionsHeader_ = nullptr;
    QListWidget *conditions_ = nullptr;
    QCheckBox *static_ = nullptr;
    QWidget *sourceBlock_ = nullptr;
    QComboBox *source_ = nullptr;
};

void showDefineFieldEditor(TaskEditorSession &session);

} // namespace kto
