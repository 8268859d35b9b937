/*
 * Takes a plain-language request through typing and waiting to either a suggestion for review or
 * an error, all in one dialog. generate() fits the request to the model settings and sends it; on
 * a reply, takeSuggestion() accepts or refuses what was parsed, and showPhase() rebuilds the body
 * and buttons from the phase and the stored texts. The phase and its data must therefore be set
 * before showPhase() runs. The request field is one widget moved between the rebuilt bodies. The
 * caller receives a result after Apply, once it has passed the syntax and file checks.
 */
#include "ai/define_field_ai_assist_dialog.h"

#include "ai/ai_dialog_parts.h"
#include "editors/define_field_ai_review.h"
#include "editors/field_variable_f2_scope.h"
#include "help/duckdb_formula_help.h"
#include "theme/theme_helper.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Gives one line per help entry, in the form "template: description", to be fitted into the
// request together with the user's text.
QStringList formulaHelpLines() {
    QStringList lines;
    for (const DuckDbFormulaHelpEntry &entry : duckDbFormulaHelpEntries())
        lines << entry.insertTemplate + QStringLiteral(": ") + entry.description;
    return lines;
}

// These words appear in the result view. The basic mode leaves the switch for the final return;
// with no default label, compilers can warn when a new mode is left out.
QString modeText(DefineFieldAiMode mode) {
    switch (mode) {
    case DefineFieldAiMode::conditional: return QStringLiteral("conditional");
    case DefineFieldAiMode::staticField: return QStringLiteral("static");
    case DefineFieldAiMode::basic: break;
    }
    return QStringLiteral("basic");
}

} // namespace

// The body reads the members because the parameters they came from have been moved from. content_
// and request_ must exist before showPhase(), which places the field in the first body.
DefineFieldAiAssistDialog::DefineFieldAiAssistDialog(ChatSettings settings, DefineFieldAiEditorState state,
                                                     QString projectPath, DuckDbManager *database, QWidget *parent)
    : QDialog(parent), settings_(std::move(settings)), state_(std::move(state)), projectPath_(std::move(projectPath)),
      database_(database) {
    setObjectName(QStringLiteral("defineFieldAiAssistDialog"));
    content_ = new QVBoxLayout(this);
    // The request field outlives the phases, so its text is kept for Edit and Retry.
    request_ = new QPlainTextEdit;
    request_->setObjectName(QStringLiteral("defineFieldAiRequest"));
    request_->setPlaceholderText(
        QStringLiteral("e.g. Add FullName from First and Last. Press F2 to insert fields or variables."));
    request_->setFixedHeight(request_->fontMetrics().lineSpacing() * 4 + 16);
    FieldVariableF2Scope::attach(request_, FieldVariableF2Scope::Options{.fields = state_.inputFields,
                                                                         .variables = state_.propagatedVariables,
                                                                         .braceTrigger = false,
                                                                         .aclForm = false}
                                               .with({projectPath_, database_}));
    showPhase();
}

// Generate in the error phase comes back here, so this is also the retry. Nothing is sent when the
// text is blank or the request cannot be fitted.
void DefineFieldAiAssistDialog::generate() {
    const QString request = request_->toPlainText().trimmed();
    if (request.isEmpty()) {
        phase_ = Phase::error;
        errorText_ = QStringLiteral("Describe what you want the new field to do.");
        showPhase();
        return;
    }
    const DefineFieldAiRequest fitted = fitDefineFieldAiRequest(state_, request, formulaHelpLines(), settings_);
    if (fitted.refusal) {
        phase_ = Phase::error;
        // No answer belongs to this refusal, so one from an earlier attempt must not appear below
        // it.
        rawResponse_.clear();
        errorText_ = *fitted.refusal;
        showPhase();
        return;
    }
    // The loading view goes up before the request is sent. It has no Generate button, so a second
    // request cannot be started from it.
    phase_ = Phase::loading;
    errorText_.clear();
    showPhase();
    // The history is empty: each attempt stands alone, and the model is not shown earlier requests
    // from this dialog.
    AiRequest *sent = AIService::sendMessage({}, fitted.message, settings_, fitted.systemContext, this);
    whenAiAssistReplies<DefineFieldAiSuggestion>(this, sent, parseDefineFieldAiResponse,
                                                 [this](const AiAssistReply<DefineFieldAiSuggestion> &reply) {
                                                     if (reply.answer)
                                                         rawResponse_ = *reply.answer;
                                                     // The order matters. takeSuggestion() may turn the
                                                     // result phase back into an error with its own text,
                                                     // so it runs after both are set and before the view
                                                     // is rebuilt. The raw answer is stored first, so a
                                                     // refused one can still be read under the error.
                                                     phase_ = reply.suggestion ? Phase::result : Phase::error;
                                                     errorText_ = reply.error;
                                                     if (reply.suggestion)
                                                         takeSuggestion(*reply.suggestion);
                                                     showPhase();
                                                 });
}

// Quotes are normalized first, so the checks, the warnings and the editor all work on the same
// formulas. The first check that refuses decides the message.
void DefineFieldAiAssistDialog::takeSuggestion(const DefineFieldAiSuggestion &suggestion) {
    const DefineFieldAiSuggestion normalized = normalizeDefineFieldAiSqlQuotes(suggestion, state_.inputFields);
    // A formula from the answer is downloaded code: one that is not an expression at all, or reads a file
    // outside the project, never reaches the editor. Unknown names only warn; Save checks the types.
    QString refusal = defineFieldAiSyntaxRefusal(normalized, state_.inputFields);
    // The folder that holds the project is the limit for file access: a path of /work/demo/flow
    // gives /work/demo. With no project path, an empty folder name is passed.
    if (refusal.isEmpty())
        refusal = defineFieldAiFileRefusal(normalized,
                                           projectPath_.isEmpty() ? QString() : QFileInfo(projectPath_).absolutePath());
    if (!refusal.isEmpty()) {
        phase_ = Phase::error;
        errorText_ = refusal;
        // Without this, result() could still hand out the suggestion of an earlier attempt.
        result_.reset();
        return;
    }
    result_ = DefineFieldAiAssistResult{
        normalized, validateDefineFieldAiReferences(state_.inputFields, state_.propagatedVariables, normalized)};
}

// Makes the body and the button row anew for the current phase, so nothing that must last may be
// stored in them.
void DefineFieldAiAssistDialog::showPhase() {
    // The field sits inside the old body and would be destroyed with it, so it moves to the dialog
    // before the body is retired. On the first call there is no body yet and the field has not
    // been placed.
    if (body_) {
        request_->hide(); // kept across phases, so its text stays for Edit and Retry
        request_->setParent(this);
    }
    retireAiDialogPart(body_);
    QHBoxLayout *row = aiDialogButtonRow(buttons_);
    connect(aiDialogButton(row, QStringLiteral("Cancel"), QStringLiteral("defineFieldAiCancel")), &QPushButton::clicked,
            this, &QDialog::reject);
    if (phase_ == Phase::loading) {
        setWindowTitle(QString());
        body_ = aiThinkingRow();
    } else {
        setWindowTitle(QStringLiteral("AI assist \u2014 Define Field"));
        AiDialogBody body = aiDialogBody(this, QStringLiteral("AI assist \u2014 Define Field"));
        body_ = body.widget;
        if (phase_ == Phase::result) {
            // Needs result_, which takeSuggestion() has filled by the time this phase is shown.
            buildResult(body.column);
            connect(aiDialogButton(row, QStringLiteral("Edit"), QStringLiteral("defineFieldAiEdit")),
                    &QPushButton::clicked, this, [this] {
                        phase_ = Phase::input;
                        result_.reset();
                        errorText_.clear();
                        showPhase();
                    });
            connect(aiDialogButton(row, QStringLiteral("Apply"), QStringLiteral("defineFieldAiApply"), true),
                    &QPushButton::clicked, this, &QDialog::accept);
        } else {
            body.muted(QStringLiteral(
                "Describe the field you want in plain language. AI will suggest a DuckDB formula using your "
                "propagated fields and variables. Press F2 to insert a field or variable name. Text values in "
                "formulas use single quotes for SQL (e.g. 'High'), not double quotes."));
            body.column->addWidget(request_);
            // The field was hidden explicitly when it left the old body, and it stays hidden in
            // the new one until shown.
            request_->show();
            if (phase_ == Phase::error) {
                body.error(errorText_, QStringLiteral("defineFieldAiError"));
                if (!rawResponse_.trimmed().isEmpty()) {
                    body.heading(QStringLiteral("Raw response"));
                    body.code(rawResponse_, 11, QStringLiteral("defineFieldAiRawResponse"));
                }
            }
            connect(aiDialogButton(row, QStringLiteral("Generate"), QStringLiteral("defineFieldAiGenerate"), true),
                    &QPushButton::clicked, this, &DefineFieldAiAssistDialog::generate);
            request_->setFocus();
        }
        body.finish();
    }
    placeAiDialogPhase(content_, body_, buttons_);
    adjustSize();
}

void DefineFieldAiAssistDialog::buildResult(QVBoxLayout *column) {
    const DefineFieldAiSuggestion &s = result_->suggestion;
    // Wraps just the column, to reuse the heading and code helpers. showPhase() holds the full
    // body and finishes it after this method returns.
    const AiDialogBody body{nullptr, column, nullptr};
    if (!s.description.isEmpty()) {
        body.heading(QStringLiteral("Summary"));
        body.text(s.description);
    }
    body.code(s.fieldName, 10, QStringLiteral("defineFieldAiFieldName"), QStringLiteral("field_name"));
    body.code(modeText(s.mode), 10, QStringLiteral("defineFieldAiMode"), QStringLiteral("mode"));
    // In static mode the source field takes the place of the formula, and is left out when unset
    // or empty. An unset value counts as empty in the test, so the dereference is not reached
    // without one.
    if (s.mode != DefineFieldAiMode::staticField)
        body.code(s.formula, 10, QStringLiteral("defineFieldAiFormula"), QStringLiteral("formula"));
    else if (!s.staticSourceField.value_or(QString()).isEmpty())
        body.code(*s.staticSourceField, 10, QStringLiteral("defineFieldAiStaticSource"),
                  QStringLiteral("static_source_field"));
    if (s.mode == DefineFieldAiMode::conditional) {
        body.heading(QStringLiteral("conditions"));
        for (qsizetype i = 0; i < s.conditions.size(); ++i) {
            body.text(QStringLiteral("Condition %1").arg(i + 1));
            body.code(s.conditions[i].condition, 10, {}, QStringLiteral("when"));
            body.code(s.conditions[i].value, 10, {}, QStringLiteral("value"));
        }
    }
    if (result_->warnings.isEmpty())
        return;
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("defineFieldAiWarnings"));
    const QColor orange = ThemeHelper::getWarningColor();
    // The fill is the warning colour at alpha 30 of 255, about 12 percent. HexArgb puts alpha
    // first, so a colour of (255, 165, 0) becomes #1effa500.
    box->setStyleSheet(
        QStringLiteral("QFrame#defineFieldAiWarnings { border: 1px solid %1; border-radius: 6px; "
                       "background: %2; }")
            .arg(orange.name(), QColor(orange.red(), orange.green(), orange.blue(), 30).name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(box);
    auto *title = new QLabel(QStringLiteral("Warnings (Apply will still fill the editor)"));
    title->setStyleSheet(QStringLiteral("font-weight: 700; background: transparent; border: none;"));
    layout->addWidget(title);
    for (const QString &warning : result_->warnings) {
        auto *line = new QLabel(QStringLiteral("\u2022 ") + warning);
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        layout->addWidget(line);
    }
    column->addWidget(box);
}

// Accepting is wired to Apply, which exists in the result phase alone, so an accepted dialog has a
// result. It is returned as a copy because the dialog is destroyed on return.
std::optional<DefineFieldAiAssistResult> showDefineFieldAiAssistDialog(QWidget *parent, const ChatSettings &settings,
                                                                       const DefineFieldAiEditorState &state,
                                                                       const QString &projectPath,
                                                                       DuckDbManager *database) {
    DefineFieldAiAssistDialog dialog(settings, state, projectPath, database, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

} // namespace kto
