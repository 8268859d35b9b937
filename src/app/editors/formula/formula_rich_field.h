#pragma once

// The formula field of the task editors: monospace text with placeholder pills, a suggestion panel that
// completes function templates, field names and variables as the user types (Tab inserts, arrows move
// the highlight), and F2 for the field and variable picker. The caller owns the controller: it reads the
// formula from it and may replace the text at any time. The field never trims, validates or stores it.

#include "editors/formula/text_editing_controller.h"
#include "formula/formula_rich_field_model.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTextEdit;

namespace kto {

class DuckDbManager;
class FormulaPlaceholderPillOverlay;
class FormulaRichTextController;
class FormulaSuggestionPanel;

// The caller's frame around a formula field: a caption above it and the hint of the plain field.
struct FormulaFieldDecoration {
    QString labelText;
    QString hintText;
};

// What Enter does: submit the text, or start a new line; unspecified submits in a one-line field only.
enum class FormulaTextInputAction { unspecified, done, newline };

class FormulaRichField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<AclField> fields;
        QList<TaskScalarVariable> variables;
        std::optional<QString> projectPath; // session variables are read from this project
        bool isAclMode = false;             // the F2 picker inserts variables between "%" signs
        FormulaFieldDecoration decoration;
        std::function<void(const QString &)> onChanged; // after every change of the text
        std::optional<QString> hintText;
        int maxLines = 1;
        int minLines = 1; // always 1
        std::function<void(const QString &)> onSubmitted;
        FormulaTextInputAction textInputAction = FormulaTextInputAction::unspecified;
        bool showPlaceholderPills = true;
        // As tall as maxLines from the start, for a form whose controls below must not move while typing.
        bool steadyHeight = false;
        // Inside a toolbar: little space around the text, and a single line centred in the field.
        bool compact = false;
        // The project database the session variables are read through; the process-wide one when null.
        DuckDbManager *database = nullptr;
    };

    FormulaRichField(TextEditingController *controller, Options options, QWidget *parent = nullptr);
    ~FormulaRichField() override;

    // The same field rebuilt with new options (and possibly another controller): suggestions are
    // rebuilt when the fields, variables or project changed; session variables are read again when the
    // project or the variables changed.
    void setOptions(TextEditingController *controller, Options options);

    TextEditingController *controller() const { return controller_; }
    QTextEdit *textField() const { return edit_; }
    FormulaSuggestionPanel *suggestionPanel() const { return panel_; }
    const FormulaRichFieldModel &panelState() const { return model_; }
    bool isLoadingSessionVariables() const;
    FormulaPlaceholderPillOverlay *pillOverlay() const { return overlay_; }

    static QString defaultHint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSource();
    void loadSessionVariables();
    void rebuildSuggestions();
    int cursorOffset() const;
    void applyFilter(bool forceRefresh = false);
    void dismissSuggestionPanel();
    void insertSuggestion(const FormulaAutocompleteSuggestion &suggestion);
    void moveHighlight(int step);
    void acceptHighlight();
    void handleSubmitted();
    void onFieldTap();
    void onRichControllerChanged(bool textChanged);
    void onParentControllerChanged();
    void attachController(TextEditingController *controller);
    void attachF2Scope();
    void takeCallerText();
    void refreshPanel();
    int contentPadding() const;
    void updateHeight();
    bool enterSubmits() const;

    QPointer<TextEditingController> controller_;
    Options options_;
    QLabel *caption_;
    QTextEdit *edit_;
    FormulaRichTextController *rich_;
    FormulaPlaceholderPillOverlay *overlay_ = nullptr;
    QObject *f2Scope_ = nullptr;
    FormulaSuggestionPanel *panel_;
    std::shared_ptr<FormulaAutocompleteSource> source_;
    FormulaRichFieldModel model_;
    bool syncing_ = false;
    // The panel opens only for what the user types or clicks in this field, never for a text the field
    // was given (an editor opening on a saved filter) when the suggestions arrive later.
    bool userEngaged_ = false;
};

} // namespace kto
