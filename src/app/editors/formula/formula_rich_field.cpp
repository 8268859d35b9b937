/*
 * Runs a formula editor that grows with its text, marks placeholder words as pills and offers
 * suggestions in a panel below. An edit reaches onRichControllerChanged(), which copies text and
 * selection to the caller's controller and then lets model_ filter the suggestions at the cursor.
 * A change by the caller comes in through onParentControllerChanged() and replaces the text.
 * syncing_ stops either direction from answering its own write, and userEngaged_ keeps the panel
 * closed until the user has clicked or edited. The suggestions come from source_, which
 * setOptions() replaces when fields, variables or project change and which reads session variables
 * in the background.
 */
#include "editors/formula/formula_rich_field.h"

#include "editors/field_variable_f2_scope.h"
#include "editors/formula/formula_placeholder_pill_overlay.h"
#include "editors/formula/formula_rich_text_controller.h"
#include "editors/formula/formula_suggestion_panel.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

constexpr int kContentPadding = 14;
constexpr int kLineHeightPercent = 175;

QFont formulaFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

// A one-line formula stays on one line when text with line breaks is pasted into it.
class FormulaTextEdit : public QTextEdit {
public:
    bool singleLine = true;

protected:
    void insertFromMimeData(const QMimeData *source) override {
        if (!singleLine || !source->hasText()) {
            QTextEdit::insertFromMimeData(source);
            return;
        }
        QString text = source->text();
        // The pair "\r\n" goes first, so that it becomes one space and not two: "A\r\nB\nC" is
        // inserted as "A B C". A lone "\r" is handled in the next statement.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        textCursor().insertText(text.replace(QLatin1Char('\r'), QLatin1Char(' ')));
    }
};

// Every line as tall as 1.75 times the font, so pills fit on every line. Called where the document is
// replaced (which clears its undo history anyway); typed and pasted lines inherit the format.
void applyLineHeight(QTextEdit *edit) {
    QTextBlockFormat format;
    format.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(edit->document());
    cursor.select(QTextCursor::Document);
    // With undo left on, the formatting would be a step of its own, and an undo could shrink the
    // lines instead of taking back an edit. Switching it off also empties the history.
    edit->document()->setUndoRedoEnabled(false);
    cursor.mergeBlockFormat(format);
    edit->document()->setUndoRedoEnabled(true);
}

// Names are compared in order, so a reordered list counts as changed, while a field that differs
// in type alone does not.
bool sameFieldList(const QList<AclField> &a, const QList<AclField> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).name() != b.at(i).name())
            return false;
    return true;
}

bool sameVariableList(const QList<TaskScalarVariable> &a, const QList<TaskScalarVariable> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).qualifiedName != b.at(i).qualifiedName)
            return false;
    return true;
}

} // namespace

QString FormulaRichField::defaultHint() {
    return QStringLiteral(
        "Type a formula; blue pills are placeholders to replace. Tab to insert, F2 for fields/variables.");
}

// The order matters: the rich controller wraps the editor, and the overlay needs that controller.
// The first setOptions() runs while source_ is still empty and so stops before its suggestion
// part; the constructor then builds the source, fills the suggestions and starts the session read
// itself.
FormulaRichField::FormulaRichField(TextEditingController *controller, Options options, QWidget *parent)
    : QWidget(parent), options_(std::move(options)), caption_(new QLabel), panel_(new FormulaSuggestionPanel) {
    setObjectName(QStringLiteral("formulaRichField"));
    // As tall as the field and, while it shows, the panel: never stretched by the caller's layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    caption_->setObjectName(QStringLiteral("formulaRichFieldCaption"));
    column->addWidget(caption_);

    auto *edit = new FormulaTextEdit;
    edit_ = edit;
    edit_->setObjectName(QStringLiteral("formulaRichFieldText"));
    edit_->setAcceptRichText(false);
    edit_->setTabChangesFocus(true);
    edit_->setFont(formulaFont());
    edit_->document()->setDocumentMargin(kContentPadding);
    QPalette palette = edit_->palette();
    palette.setColor(QPalette::PlaceholderText, withOpacity(AppTheme::current().scheme.onSurfaceVariant, 0.92));
    edit_->setPalette(palette);
    column->addWidget(edit_);
    column->addWidget(panel_);
    panel_->hide();

    // With pills turned off the controller gets a pattern that matches nothing, so there are no
    // placeholder words for the overlay or for a click to find.
    rich_ = new FormulaRichTextController(edit_, options_.showPlaceholderPills
                                                     ? FormulaPlaceholderCatalog::placeholderWordPattern()
                                                     : FormulaPlaceholderCatalog::neverMatchingPattern());
    if (options_.showPlaceholderPills)
        overlay_ = new FormulaPlaceholderPillOverlay(rich_);

    // Two filters are needed because keys and focus changes arrive at the editor, while mouse
    // events arrive at its viewport.
    edit_->installEventFilter(this);
    edit_->viewport()->installEventFilter(this);
    connect(rich_, &FormulaRichTextController::changed, this, &FormulaRichField::onRichControllerChanged);
    connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &FormulaRichField::updateHeight);
    connect(panel_, &FormulaSuggestionPanel::picked, this, [this](int index) {
        // The index comes from the rows the panel shows, so it is checked against the current list
        // before use.
        if (index >= 0 && index < model_.filtered().size())
            insertSuggestion(model_.filtered().at(index));
    });

    // This comes before the text is taken over because takeCallerText() sets the line height again
    // only when the text differs. An empty formula, or one without a controller, gets its format
    // here.
    applyLineHeight(edit_);
    attachController(controller);
    takeCallerText();
    setOptions(controller, options_);
    buildSource();
    rebuildSuggestions();
    loadSessionVariables();
}

FormulaRichField::~FormulaRichField() {
    // Qt would drop the connection only in the QObject base destructor, when the members used by
    // the slot are already gone.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
}

// This switches the connection but copies no text; the callers compare the texts and call
// takeCallerText() themselves.
void FormulaRichField::attachController(TextEditingController *controller) {
    if (controller_ == controller)
        return;
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    controller_ = controller;
    if (controller_)
        connect(controller_, &TextEditingController::changed, this, &FormulaRichField::onParentControllerChanged);
}

void FormulaRichField::takeCallerText() {
    if (!controller_)
        return;
    // While the flag is set, onRichControllerChanged() ignores the new text, so it is not written
    // back and the caller's onChanged stays silent. Clearing userEngaged_ keeps a text set by the
    // program from opening the panel.
    syncing_ = true;
    userEngaged_ = false;
    const bool replaced = controller_->text() != rich_->text();
    rich_->setValue({controller_->text(), -1, -1}); // the caret at the end
    // Setting the line height clears the undo history, so it is left out when the text was already
    // the same.
    if (replaced)
        applyLineHeight(edit_);
    syncing_ = false;
}

void FormulaRichField::attachF2Scope() {
    // The scope holds the options it was attached with, so the old one is removed first; otherwise
    // two of them would listen on the same editor.
    delete f2Scope_;
    // "{{" opens the suggestion panel here, not the picker.
    f2Scope_ = FieldVariableF2Scope::attach(edit_, {.fields = options_.fields,
                                                    .variables = options_.variables,
                                                    .variablesOnly = false,
                                                    .braceTrigger = false,
                                                    .aclForm = options_.isAclMode,
                                                    .projectPath = options_.projectPath,
                                                    .database = options_.database});
}

void FormulaRichField::setOptions(TextEditingController *controller, Options options) {
    attachController(controller);
    // A caller may call back into here while a value is being copied to its controller; syncing_
    // then keeps the user's edit from being overwritten halfway.
    if (!syncing_ && controller_ && controller_->text() != rich_->text())
        takeCallerText();
    // The comparisons must come before the move below, which overwrites the old options.
    const bool fieldsChanged = !sameFieldList(options.fields, options_.fields);
    const bool variablesChanged = !sameVariableList(options.variables, options_.variables);
    const bool projectChanged = options.projectPath != options_.projectPath;
    options_ = std::move(options);
    options_.minLines = 1;
    // A maxLines of 0 becomes 1. updateHeight() clamps between one line and maxLines lines, and
    // std::clamp requires that the lower bound not exceed the upper.
    options_.maxLines = std::max(1, options_.maxLines);

    caption_->setText(options_.decoration.labelText);
    caption_->setVisible(!options_.decoration.labelText.isEmpty());
    edit_->setPlaceholderText(options_.hintText.value_or(defaultHint()));
    static_cast<FormulaTextEdit *>(edit_)->singleLine = options_.maxLines == 1;
    edit_->setLineWrapMode(options_.maxLines == 1 ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setVerticalScrollBarPolicy(options_.maxLines == 1 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    attachF2Scope();
    // This resets the margins on all four sides of the root frame, so it has to come before the
    // compact adjustment, which then changes only top and bottom.
    edit_->document()->setDocumentMargin(contentPadding());
    if (options_.compact && options_.maxLines == 1) {
        // The tall line leaves its extra height below the text; half of it goes above, so one line sits
        // in the middle of the field.
        const qreal extra = QFontMetricsF(edit_->font()).height() * (kLineHeightPercent - 100) / 200.0;
        QTextFrameFormat frame = edit_->document()->rootFrame()->frameFormat();
        frame.setTopMargin(contentPadding() + extra);
        frame.setBottomMargin(std::max<qreal>(0, contentPadding() - extra));
        edit_->document()->rootFrame()->setFrameFormat(frame);
    }
    updateHeight();

    if (!source_ || !(fieldsChanged || variablesChanged || projectChanged))
        return;
    const std::shared_ptr<FormulaAutocompleteSource> previous = source_;
    buildSource();
    if (variablesChanged || projectChanged) {
        rebuildSuggestions();
        loadSessionVariables();
    } else {
        // Only the fields changed: the session read still holds, so keep it rather than lose the
        // global variables until some later read.
        source_->finishLoading({previous->globalSessionVariables(), previous->taskSessionVariables()});
        rebuildSuggestions();
    }
    // Forced, because the suggestions behind the panel may have changed even though text and
    // cursor have not.
    applyFilter(true);
}

bool FormulaRichField::isLoadingSessionVariables() const { return source_ && source_->isLoading(); }

void FormulaRichField::buildSource() {
    source_ = std::make_shared<FormulaAutocompleteSource>(options_.fields, options_.variables, options_.projectPath);
}

void FormulaRichField::rebuildSuggestions() { model_.setAllSuggestions(source_->buildAllSuggestions()); }

// Without a project the load ends at once with no variables. Otherwise the source is marked as
// loading, which the panel shows, until the background read reports back. The worker gets its own
// copies of the path and of the shared database handle, so it touches no member of this widget.
void FormulaRichField::loadSessionVariables() {
    const std::shared_ptr<FormulaAutocompleteSource> source = source_;
    if (!source->hasProject()) {
        source->finishLoading({});
        return;
    }
    source->beginLoading();
    const QString path = source->projectPath()->trimmed();
    const std::shared_ptr<DuckDbManager> database =
        (options_.database ? *options_.database : DuckDbManager::instance()).share();
    runInBackground<FormulaSessionVariables>(
        this, [database, path] { return FormulaAutocompleteSource::readSessionVariables(*database, path); },
        [this, source](const std::optional<FormulaSessionVariables> &read, const QString &) {
            // A load that finishes after the source was replaced fills the old one; the suggestions come
            // from whichever source is current.
            source->finishLoading(read.value_or(FormulaSessionVariables{}));
            rebuildSuggestions();
            // After a submit the filter is not run again for a load that ends late; the panel is
            // merely redrawn from what the model says.
            if (!model_.submitted())
                applyFilter(true);
            else
                refreshPanel();
        });
}

int FormulaRichField::cursorOffset() const {
    const TextFieldValue value = rich_->value();
    // The base of the selection counts as the cursor. Without a valid selection the end of the
    // text does, so a text of five characters gives 5.
    return value.hasValidSelection() ? value.selectionBase : static_cast<int>(value.text.size());
}

// Passes text, cursor and the placeholder under the cursor to the model and redraws the panel if
// the result changed. forceRefresh is for callers that have changed the suggestions themselves.
void FormulaRichField::applyFilter(bool forceRefresh) {
    if (!userEngaged_) {
        dismissSuggestionPanel();
        return;
    }
    const int cursor = cursorOffset();
    const bool changed = model_.applyFilter(rich_->text(), cursor, rich_->placeholderRangeAt(cursor));
    if (changed || forceRefresh)
        refreshPanel();
}

void FormulaRichField::refreshPanel() {
    if (model_.panelVisible())
        panel_->showSuggestions(model_.filtered(), model_.highlight(), source_->isLoading());
    else
        panel_->hide();
}

void FormulaRichField::dismissSuggestionPanel() {
    if (model_.dismiss())
        refreshPanel();
}

void FormulaRichField::insertSuggestion(const FormulaAutocompleteSuggestion &suggestion) {
    const int cursor = cursorOffset();
    const TextFieldEdit edit =
        FormulaRichFieldModel::insertSuggestion(rich_->text(), cursor, rich_->placeholderRangeAt(cursor), suggestion);
    // Applying the edit leads back through onRichControllerChanged(), which copies the text to the
    // caller and filters again. The suggestion may refer into the model's filtered list, so it
    // must not be used after this call.
    rich_->applyEdit(edit);
    dismissSuggestionPanel();
    // After a field name or a closed reference there is nothing left to complete; after a template the
    // caret stands behind its closing parenthesis.
    QTimer::singleShot(0, this, [this] { applyFilter(); });
}

void FormulaRichField::moveHighlight(int step) {
    model_.moveHighlight(step);
    panel_->setHighlight(model_.highlight());
}

void FormulaRichField::acceptHighlight() {
    if (const std::optional<FormulaAutocompleteSuggestion> s = model_.highlighted())
        insertSuggestion(*s);
}

void FormulaRichField::handleSubmitted() {
    // The panel is brought up to date before the caller hears of the submit, so the callback runs
    // last and can do what it likes with the field.
    model_.markSubmitted();
    refreshPanel();
    if (options_.onSubmitted)
        options_.onSubmitted(rich_->text());
}

void FormulaRichField::onFieldTap() {
    // A click inside a placeholder at 4 to 9 selects 4 to 9, so the next typed character replaces
    // the whole word. A click elsewhere leaves the caret alone.
    const TextFieldValue value = rich_->value();
    if (value.hasValidSelection())
        if (const std::optional<FormulaTextRange> word = rich_->placeholderRangeAt(value.selectionBase))
            rich_->setValue({value.text, word->start, word->end}); // selecting the word makes its pill active
    // Set here as well as in onRichControllerChanged(), since a click that leaves the value
    // unchanged need not raise that signal.
    userEngaged_ = true;
    applyFilter();
}

void FormulaRichField::onRichControllerChanged(bool textChanged) {
    if (syncing_)
        return;
    if (textChanged)
        model_.clearSubmitted();
    userEngaged_ = true;
    bool copied = false;
    syncing_ = true;
    // The caller's controller follows the selection too, so what it inserts lands at the user's cursor.
    if (controller_ && !(controller_->value() == rich_->value())) {
        // The texts are compared before the copy, because afterwards they are equal. A mere cursor
        // move thus updates the controller without calling onChanged.
        copied = controller_->text() != rich_->text();
        controller_->setValue(rich_->value());
    }
    syncing_ = false;
    // syncing_ is already off here, so if the callback rewrites the controller's text,
    // onParentControllerChanged() takes that text over.
    if (copied && options_.onChanged)
        options_.onChanged(rich_->text());
    applyFilter();
}

void FormulaRichField::onParentControllerChanged() {
    if (syncing_ || !controller_)
        return;
    if (controller_->value() == rich_->value())
        return;
    takeCallerText();
    dismissSuggestionPanel();
}

// An explicit action decides; if none is given, Enter submits in a one-line field and breaks the
// line in a taller one.
bool FormulaRichField::enterSubmits() const {
    switch (options_.textInputAction) {
    case FormulaTextInputAction::done: return true;
    case FormulaTextInputAction::newline: return false;
    case FormulaTextInputAction::unspecified: break;
    }
    return options_.maxLines == 1;
}

bool FormulaRichField::eventFilter(QObject *watched, QEvent *event) {
    // The style sheet's border and padding count once the field is polished; measured before, the field
    // would open shorter than its first keystroke makes it.
    if (watched == edit_ && (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange))
        QTimer::singleShot(0, this, &FormulaRichField::updateHeight);
    if (watched == edit_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // After the editor has placed the caret for this click.
        QTimer::singleShot(0, this, &FormulaRichField::onFieldTap);
        return QWidget::eventFilter(watched, event);
    }
    if (watched == edit_ && event->type() == QEvent::FocusOut) {
        // Moving on to another field closes the suggestions; a dialog opened over the field (F2) does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QTimer::singleShot(0, this, [this] {
                QWidget *now = QApplication::focusWidget();
                if (now && now != edit_ && !isAncestorOf(now))
                    dismissSuggestionPanel();
            });
        return QWidget::eventFilter(watched, event);
    }
    if (watched != edit_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool visible = model_.panelVisible();
    // The keypad flag is masked out so that the arrows on the number pad count as unmodified.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Tab:
        if (visible && modifiers == Qt::NoModifier) {
            acceptHighlight();
            return true;
        }
        break;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (visible && modifiers == Qt::NoModifier) {
            moveHighlight(key->key() == Qt::Key_Down ? +1 : -1);
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter never accepts a suggestion; that is Tab's job. An open panel with an onSubmitted
        // callback makes Enter submit even in a field of several lines. Where Enter submits, the
        // key is consumed even without a callback, so no line break gets in.
        if ((visible && options_.onSubmitted) || enterSubmits()) {
            handleSubmitted();
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

int FormulaRichField::contentPadding() const { return options_.compact ? 3 : kContentPadding; }

// With a font height of 16, a line is 28 and the normal margins add 28. For maxLines 3 the height
// then runs from 56 to 112, and two lines give 84. steadyHeight takes the 112 from the start, so
// the field does not grow while typing. The editor's frame is added on both sides at the end.
void FormulaRichField::updateHeight() {
    const qreal line = QFontMetricsF(edit_->font()).height() * kLineHeightPercent / 100.0;
    const qreal margins = 2 * contentPadding();
    const qreal tallest = margins + line * options_.maxLines;
    const qreal content =
        options_.steadyHeight ? tallest : edit_->document()->documentLayout()->documentSize().height();
    const qreal height = std::clamp(content, margins + line, tallest);
    edit_->setFixedHeight(static_cast<int>(std::ceil(height)) + 2 * edit_->frameWidth());
}

} // namespace kto
