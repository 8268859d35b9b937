#include "editors/define_field_editor.h"

#include "ai/ai_action_button.h"
#include "ai/project_schema_reader.h"
#include "ai/define_field_ai_assist_dialog.h"
#include "builder/builder_controller.h"
#include "editors/define_field_condition_dialog.h"
#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/formula/text_editing_controller.h"
#include "editors/parse_date_helper_dialog.h"
#include "editors/task_editor_dialogs.h"
#include "engine/duckdb_exception.h"
#include "help/duckdb_formula_help_dialog.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "theme/theme_helper.h"
#include "variables/propagated_variables_section.h"
#include "widgets/list_row_reorder.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QToolButton *iconButton(const QString &icon, const QColor &color, const QString &tooltip, const char *name) {
    auto *button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(MaterialIcons::icon(icon, color));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *actionButton(const QString &text, const QString &icon, const char *name) {
    // The icon takes the text's colour on the theme's filled buttons; in the primary colour it vanished.
    auto *button = new QPushButton(MaterialIcons::icon(icon, ThemeHelper::getOnPrimaryColor()), text);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void showTextDialog(QWidget *parent, const QString &title, const QString &text, Qt::TextFormat format) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("defineFieldHelp"));
    box.setTextFormat(format);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void showNamingRules(QWidget *parent) {
    showTextDialog(parent, QStringLiteral("Field Naming Rules"),
                   QStringLiteral("• Field names must start with a letter\n"
                                  "• Field names can only contain letters, numbers, and underscores\n"
                                  "• Field names must be unique\n"
                                  "• Field names are case-insensitive in ACL"),
                   Qt::PlainText);
}

void showFormulaTips(QWidget *parent) {
    showTextDialog(parent, QStringLiteral("Formula Tips"),
                   QStringLiteral("<b>Examples:</b><br>• Simple arithmetic: Amount * 1.08<br>"
                                  "• String manipulation: UPPER(Customer_Name)<br>"
                                  "• Dates: DATE(Invoice_Date, \"YYYYMMDD\")<br>"
                                  "• Conditional: IF(Amount &gt; 1000, \"High\", \"Low\")<br><br>"
                                  "Use existing field names in your formulas.<br>"
                                  "You can use most ACL functions and operators."),
                   Qt::RichText);
}

QLabel *cellText(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

DefineFieldEditor::DefineFieldEditor(DefineFieldEditorModel model, Options options, QWidget *parent)
    : TaskEditorView(options.embedded, parent), model_(std::move(model)), options_(std::move(options)) {
    setObjectName(QStringLiteral("defineFieldEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(nameSection());
    column->addWidget(formulaSection());
    column->addWidget(conditionalSection());
    column->addWidget(staticSection());
    column->addStretch();
    rebuildConditions();
    refresh();
}

DefineFieldEditor::~DefineFieldEditor() {
    // The check holds no pointer into the view, but it may still use the project's connection.
    if (worker_)
        worker_->wait();
}

QWidget *DefineFieldEditor::nameSection() {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorBoldLabel(QStringLiteral("New Field Name:")));
    auto *row = new QHBoxLayout;
    name_ = new QLineEdit(model_.fieldName());
    name_->setObjectName(QStringLiteral("defineFieldName"));
    name_->setPlaceholderText(QStringLiteral("Enter field name"));
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setFieldName(text);
        emit changed();
    });
    row->addWidget(name_, 1);
    QToolButton *help = iconButton(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor(),
                                   QStringLiteral("Field naming rules"), "defineFieldNameHelp");
    connect(help, &QToolButton::clicked, this, [this] { showNamingRules(this); });
    row->addWidget(help);
    column->addLayout(row);
    return block;
}

QWidget *DefineFieldEditor::formulaSection() {
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    formulaBlock_ = new QWidget;
    auto *formulaColumn = new QVBoxLayout(formulaBlock_);
    formulaColumn->setContentsMargins(0, 0, 0, 0);
    formulaColumn->setSpacing(6);
    formulaColumn->addWidget(editorBoldLabel(QStringLiteral("Default Formula:")));
    auto *row = new QHBoxLayout;
    const auto formulaEdited = [this](const QString &text) { formulaTextChanged(text); };
    if (model_.quindleMode()) {
        formulaText_ = new TextEditingController(model_.formula(), this);
        auto *field = new FormulaRichField(
            formulaText_, {.fields = model_.inputFields(),
                           .variables = model_.variables(),
                           .projectPath = options_.projectPath.isEmpty() ? std::nullopt
                                                                         : std::optional<QString>(options_.projectPath),
                           .isAclMode = model_.aclMode(),
                           .onChanged = formulaEdited,
                           .maxLines = 2,
                           .showPlaceholderPills = true,
                           .steadyHeight = true,
                           .database = options_.database});
        field->textField()->setObjectName(QStringLiteral("defineFieldFormula"));
        row->addWidget(field, 1);
    } else {
        formula_ = new QPlainTextEdit(model_.formula());
        formula_->setObjectName(QStringLiteral("defineFieldFormula"));
        formula_->setPlaceholderText(
            QStringLiteral("Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables."));
        formula_->setTabChangesFocus(true);
        formula_->setFixedHeight(QFontMetrics(formula_->font()).lineSpacing() + 14);
        FieldVariableF2Scope::attach(
            formula_, {.fields = model_.inputFields(), .variables = model_.variables(), .aclForm = model_.aclMode()});
        connect(formula_, &QPlainTextEdit::textChanged, this,
                [this, formulaEdited] { formulaEdited(formula_->toPlainText()); });
        row->addWidget(formula_, 1);
    }
    const bool quindle = model_.quindleMode();
    QToolButton *help = iconButton(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor(),
                                   quindle ? QStringLiteral("DuckDB formula help") : QStringLiteral("Formula tips"),
                                   "defineFieldFormulaHelp");
    connect(help, &QToolButton::clicked, this, [this, quindle] {
        if (quindle) {
            if (const std::optional<QString> picked = showDuckDbFormulaHelpDialog(this))
                insertIntoFormula(*picked);
        } else
            showFormulaTips(this);
    });
    row->addWidget(help, 0, Qt::AlignTop);
    formulaColumn->addLayout(row);
    if (quindle) {
        auto *actions = new QHBoxLayout;
        actions->setSpacing(8);
        if (options_.aiAvailable) {
            auto *ai = new AiActionButton(QStringLiteral("AI assist"), 36, 14);
            ai->setObjectName(QStringLiteral("defineFieldAiAssist"));
            connect(ai, &AiActionButton::clicked, this, &DefineFieldEditor::openAiAssist);
            actions->addWidget(ai);
        }
        check_ = actionButton(QStringLiteral("Check formula"), QStringLiteral("check"), "defineFieldCheck");
        connect(check_, &QPushButton::clicked, this, [this] { checkFormula(); });
        // As wide for "Checking…" as for its label, so the buttons beside it stay where they are.
        check_->setMinimumWidth(check_->sizeHint().width());
        actions->addWidget(check_);
        // The helper samples the input through the engine, so it is offered only where there is one.
        if (options_.database) {
            QPushButton *parse = actionButton(QStringLiteral("Parse to date…"), QStringLiteral("calendar_today"),
                                              "defineFieldParseDate");
            parse->setEnabled(!model_.inputFields().isEmpty());
            connect(parse, &QPushButton::clicked, this, [this] {
                if (const std::optional<QString> expression = showParseDateHelperDialog(
                        this, *options_.database, options_.projectPath, model_.inputFields(), options_.sourceTable))
                    insertIntoFormula(*expression);
            });
            actions->addWidget(parse);
        }
        actions->addStretch();
        formulaColumn->addLayout(actions);
        checkResult_ = new QLabel;
        checkResult_->setObjectName(QStringLiteral("defineFieldCheckResult"));
        checkResult_->setTextFormat(Qt::PlainText);
        checkResult_->setWordWrap(true);
        checkResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // An edit hides the last result but keeps its room, so what lies below does not jump while typing.
        QSizePolicy keepRoom = checkResult_->sizePolicy();
        keepRoom.setRetainSizeWhenHidden(true);
        checkResult_->setSizePolicy(keepRoom);
        checkResult_->hide();
        formulaColumn->addWidget(checkResult_);
    }
    column->addWidget(formulaBlock_);
    // A static field has no formula; the AI assist stays offered.
    staticAiRow_ = new QWidget;
    auto *aiRow = new QHBoxLayout(staticAiRow_);
    aiRow->setContentsMargins(0, 0, 0, 0);
    if (quindle && options_.aiAvailable) {
        auto *ai = new AiActionButton(QStringLiteral("AI assist"), 36, 14);
        ai->setObjectName(QStringLiteral("defineFieldStaticAiAssist"));
        connect(ai, &AiActionButton::clicked, this, &DefineFieldEditor::openAiAssist);
        aiRow->addWidget(ai);
    }
    aiRow->addStretch();
    column->addWidget(staticAiRow_);
    return block;
}

QWidget *DefineFieldEditor::conditionalSection() {
    QVBoxLayout *box;
    QFrame *section = editorSection(&box);
    conditional_ = new QCheckBox(QStringLiteral("Conditional Field"));
    conditional_->setObjectName(QStringLiteral("defineFieldConditional"));
    connect(conditional_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setConditional(on);
        rebuildConditions();
        refresh();
        emit changed();
    });
    box->addWidget(conditional_);
    conditionsPanel_ = new QWidget;
    auto *panel = new QVBoxLayout(conditionsPanel_);
    panel->setContentsMargins(0, 6, 0, 0);
    panel->setSpacing(6);
    auto *head = new QHBoxLayout;
    head->addWidget(editorBoldLabel(QStringLiteral("Conditions and Values:")));
    head->addStretch();
    const QColor green = ThemeHelper::getSuccessColor();
    auto *add = new QPushButton(MaterialIcons::icon(QStringLiteral("add"), green), QStringLiteral("Add Condition"));
    add->setObjectName(QStringLiteral("defineFieldAddCondition"));
    add->setProperty("flat", true);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(green.name()));
    connect(add, &QPushButton::clicked, this, [this] { editCondition(-1); });
    head->addWidget(add);
    panel->addLayout(head);
    noConditions_ = new QLabel(QStringLiteral("No conditions added yet. Click \"Add Condition\" to get started."));
    noConditions_->setObjectName(QStringLiteral("defineFieldNoConditions"));
    noConditions_->setTextFormat(Qt::PlainText);
    noConditions_->setWordWrap(true);
    noConditions_->setContentsMargins(12, 12, 12, 12);
    noConditions_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-style: italic; border: 1px solid %2;"
                       " border-radius: 6px; }")
            .arg(ThemeHelper::getSecondaryTextColor().name(), ThemeHelper::getPrimaryBorderColor().name()));
    panel->addWidget(noConditions_);
    conditionsHeader_ = new QWidget;
    auto *headerRow = new QHBoxLayout(conditionsHeader_);
    headerRow->setContentsMargins(36, 2, 72, 0);
    headerRow->addWidget(editorBoldLabel(QStringLiteral("Condition")), 1);
    headerRow->addWidget(editorBoldLabel(QStringLiteral("Value")), 1);
    panel->addWidget(conditionsHeader_);
    conditions_ = new QListWidget;
    conditions_->setObjectName(QStringLiteral("defineFieldConditions"));
    conditions_->setSelectionMode(QAbstractItemView::NoSelection);
    conditions_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    ListRowReorder::install(conditions_);
    conditions_->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 6px; }")
                                   .arg(ThemeHelper::getPrimaryBorderColor().name()));
    // Rows are rebuilt after the list has finished its own move.
    connect(conditions_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                model_.moveCondition(from, to);
                emit changed();
                QMetaObject::invokeMethod(
                    this, [this] { rebuildConditions(); }, Qt::QueuedConnection);
            });
    panel->addWidget(conditions_);
    box->addWidget(conditionsPanel_);
    return section;
}

QWidget *DefineFieldEditor::staticSection() {
    QVBoxLayout *box;
    QFrame *section = editorSection(&box);
    static_ = new QCheckBox(QStringLiteral("Static Field"));
    static_->setObjectName(QStringLiteral("defineFieldStatic"));
    connect(static_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setStatic(on);
        rebuildConditions();
        refresh();
        showCheckResult();
        emit changed();
    });
    box->addWidget(static_);
    sourceBlock_ = new QWidget;
    auto *column = new QVBoxLayout(sourceBlock_);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorBoldLabel(QStringLiteral("Source Field (carry last non-blank value downward):")));
    source_ = new QComboBox;
    source_->setObjectName(QStringLiteral("defineFieldSource"));
    source_->setPlaceholderText(QStringLiteral("Select source field"));
    for (const AclField &field : model_.inputFields())
        source_->addItem(field.name());
    connect(source_, &QComboBox::activated, this, [this](int index) {
        model_.setStaticSource(source_->itemText(index));
        emit changed();
    });
    column->addWidget(source_);
    box->addWidget(sourceBlock_);
    return section;
}

void DefineFieldEditor::rebuildConditions() {
    conditions_->clear();
    const QList<FieldCondition> &pairs = model_.conditions();
    noConditions_->setVisible(pairs.isEmpty());
    conditionsHeader_->setVisible(!pairs.isEmpty());
    conditions_->setVisible(!pairs.isEmpty());
    if (pairs.isEmpty())
        return;
    QColor stripe = ThemeHelper::getPrimaryTextColor();
    stripe.setAlpha(12);
    int height = 0;
    for (int i = 0; i < pairs.size(); ++i) {
        auto *row = new QFrame;
        row->setObjectName(QStringLiteral("defineFieldConditionRow"));
        if (i % 2 == 1)
            row->setStyleSheet(QStringLiteral("QFrame#defineFieldConditionRow { background: rgba(%1,%2,%3,%4); }")
                                   .arg(stripe.red())
                                   .arg(stripe.green())
                                   .arg(stripe.blue())
                                   .arg(stripe.alpha()));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(6, 4, 4, 4);
        auto *handle = new QLabel;
        handle->setPixmap(
            MaterialIcons::pixmap(QStringLiteral("drag_indicator"), 18, ThemeHelper::getSecondaryTextColor()));
        handle->setToolTip(QStringLiteral("Drag to reorder"));
        line->addWidget(handle);
        line->addWidget(cellText(pairs.at(i).condition), 1);
        line->addWidget(cellText(pairs.at(i).value), 1);
        QToolButton *edit = iconButton(QStringLiteral("edit"), ThemeHelper::getPrimaryColor(), QStringLiteral("Edit"),
                                       "defineFieldEditCondition");
        connect(edit, &QToolButton::clicked, this, [this, i] { editCondition(i); });
        line->addWidget(edit);
        QToolButton *remove = iconButton(QStringLiteral("delete"), ThemeHelper::getErrorColor(),
                                         QStringLiteral("Remove"), "defineFieldRemoveCondition");
        connect(remove, &QToolButton::clicked, this, [this, i] {
            QMetaObject::invokeMethod(
                this,
                [this, i] {
                    model_.removeCondition(i);
                    rebuildConditions();
                    emit changed();
                },
                Qt::QueuedConnection);
        });
        line->addWidget(remove);
        auto *item = new QListWidgetItem(conditions_);
        item->setSizeHint(row->sizeHint());
        conditions_->setItemWidget(item, row);
        height += row->sizeHint().height();
    }
    conditions_->setFixedHeight(std::min(height + 8, 320));
}

void DefineFieldEditor::editCondition(int position) {
    const std::optional<FieldCondition> initial =
        position >= 0 ? std::optional<FieldCondition>(model_.conditions().value(position)) : std::nullopt;
    QPointer<DefineFieldEditor> self(this);
    const std::optional<FieldCondition> pair =
        showDefineFieldConditionDialog(this, model_.inputFields(), model_.variables(), model_.quindleMode(), initial,
                                       {options_.projectPath, options_.database});
    if (!self || !pair)
        return;
    if (position >= 0)
        model_.replaceCondition(position, *pair);
    else
        model_.addCondition(*pair);
    rebuildConditions();
    emit changed();
}

void DefineFieldEditor::refresh() {
    const QSignalBlocker a(conditional_), b(static_);
    conditional_->setChecked(model_.isConditional());
    static_->setChecked(model_.isStatic());
    formulaBlock_->setVisible(!model_.isStatic());
    staticAiRow_->setVisible(model_.isStatic() && model_.quindleMode() && options_.aiAvailable);
    conditionsPanel_->setVisible(model_.isConditional() && !model_.isStatic());
    sourceBlock_->setVisible(model_.isStatic());
    const QString source = model_.staticSource().value_or(QString());
    const QSignalBlocker c(source_);
    source_->setCurrentIndex(source.isEmpty() ? -1
                                              : source_->findText(source, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (check_) {
        check_->setEnabled(!checking_);
        check_->setText(checking_ ? QStringLiteral("Checking…") : QStringLiteral("Check formula"));
    }
}

void DefineFieldEditor::showCheckResult() {
    if (!checkResult_)
        return;
    const std::optional<DefineFieldFormulaCheckResult> &result = model_.checkResult();
    checkResult_->setVisible(result.has_value());
    if (!result)
        return;
    // Only a type the engine confirmed reads as a success; a result typed by the fallback rules keeps its
    // message in the error colour, since nothing proved the formula runs.
    const QColor color = result->duckDbType ? ThemeHelper::getSuccessColor() : ThemeHelper::getErrorColor();
    checkResult_->setText(result->duckDbType
                              ? QStringLiteral("Formula OK: ") + result->aclCategory.value_or(*result->duckDbType) +
                                    (result->note.isEmpty() ? QString() : QStringLiteral(".") + result->note)
                              : result->message);
    checkResult_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

void DefineFieldEditor::checkFormula(std::function<void()> done) {
    if (checking_)
        return;
    const DefineFieldFormulaCheckInput input = model_.checkInput();
    if (model_.isStatic() || input.formula.isEmpty()) {
        model_.setCheckResult(model_.formulaCheck()(), input);
        showCheckResult();
        if (done)
            done();
        return;
    }
    checking_ = true;
    model_.clearCheckResult();
    showCheckResult();
    refresh();
    emit changed();
    QPointer<DefineFieldEditor> guard(this);
    worker_ = QThread::create([guard, input, check = model_.formulaCheck(), done = std::move(done)] {
        DefineFieldFormulaCheckResult result;
        try {
            result = check();
        } catch (const std::exception &error) {
            // Reading a session variable's type can fail to open the project.
            result = {false, errorText(error), {}, {}, {}};
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, input, result, done] {
                if (!guard)
                    return;
                guard->checking_ = false;
                // A result for a formula edited meanwhile is not shown; Save checks the current one again.
                if (guard->model_.checkInput() == input)
                    guard->model_.setCheckResult(result, input);
                guard->refresh();
                guard->showCheckResult();
                emit guard->changed();
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
    worker_->setObjectName(QStringLiteral("kto_define_field_check"));
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    worker_->start();
}

void DefineFieldEditor::beforeSave(const std::function<void()> &proceed) {
    if (model_.saveNeedsCheck())
        checkFormula(proceed);
    else
        proceed();
}

QString DefineFieldEditor::busyText() const { return checking_ ? QStringLiteral("Checking…") : QString(); }

void DefineFieldEditor::showEvent(QShowEvent *event) {
    TaskEditorView::showEvent(event);
    if (checkedOnOpen_)
        return;
    checkedOnOpen_ = true;
    if (model_.checksOnOpen())
        QTimer::singleShot(0, this, [this] { checkFormula(); });
}

void DefineFieldEditor::openAiAssist() {
    // The fields of a table from a settings file are its values (a key among them): they never leave this computer.
    if (options_.database && options_.database->isOpen())
        for (const QString &table : options_.feedingTables)
            if (tableCameFromSettingsFile(*options_.database, table)) {
                Notice::show(
                    window(),
                    QStringLiteral("The AI assist sends nothing for this task: its fields come from table \"") + table +
                        QStringLiteral("\", whose values came from a file of the application's settings, "
                                       "and they never leave this computer."),
                    ThemeHelper::getWarningColor(), 8000);
                return;
            }
    const std::optional<DefineFieldAiAssistResult> result = showDefineFieldAiAssistDialog(
        this, options_.chatSettings,
        {model_.inputFields(), model_.variables(), model_.fieldName(), model_.formula(), model_.isConditional(),
         model_.isStatic(), model_.conditions(), model_.staticSource()},
        options_.projectPath, options_.database);
    if (!result)
        return;
    const DefineFieldAiSuggestion &s = result->suggestion;
    model_.noteModelSuggestion();
    model_.setFieldName(s.fieldName);
    name_->setText(s.fieldName);
    model_.setConditional(false); // empties the old conditions
    model_.setStatic(s.mode == DefineFieldAiMode::staticField);
    model_.setConditional(s.mode == DefineFieldAiMode::conditional);
    if (s.mode == DefineFieldAiMode::staticField && s.staticSourceField)
        model_.setStaticSource(s.staticSourceField);
    for (const FieldCondition &condition : s.conditions)
        model_.addCondition(condition);
    if (formulaText_)
        formulaText_->setText(s.formula);
    else if (formula_)
        formula_->setPlainText(s.formula);
    formulaTextChanged(s.formula);
    rebuildConditions();
    refresh();
    emit changed();
    if (!result->warnings.isEmpty())
        Notice::show(window(), result->warnings.join(QLatin1Char('\n')), ThemeHelper::getWarningColor(), 6000);
}

void DefineFieldEditor::formulaTextChanged(const QString &text) {
    if (text == model_.formula())
        return;
    model_.setFormula(text); // a changed formula drops the last check result
    showCheckResult();
    emit changed();
}

void DefineFieldEditor::insertIntoFormula(const QString &text) {
    if (!formulaText_ || text.isEmpty())
        return;
    const TextFieldValue value = formulaText_->value();
    formulaText_->setValue(applyTextFieldEdit(value, PropagatedVariablesSection::insertAtCursor(value, text)));
    formulaTextChanged(formulaText_->text());
}

void showDefineFieldEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const bool quindle = session.mode() == AppMode::Quindle;
    const QString projectPath = quindle ? session.projectDatabasePath() : QString();
    SessionVariableTypeReader sessionTypes;
    if (!projectPath.isEmpty())
        sessionTypes = [manager = &session.manager(), projectPath](const QString &name) {
            return DuckDbTypeInference::readSessionVariableDuckType(*manager, projectPath, name);
        };
    const AppSettings &settings = session.controller().settings();
    DefineFieldEditorModel model({.taskName = task.name,
                                  .configuration = task.inputData,
                                  .inputFields = task.getPrimaryInputFields(),
                                  .variables = task.scalarVariables,
                                  .quindleMode = quindle,
                                  .aclMode = session.mode() == AppMode::ACL_Raruzaziz,
                                  .sessionTypes = sessionTypes,
                                  .project = quindle ? &session.manager() : nullptr});
    auto *editor = new DefineFieldEditor(
        std::move(model), {.aiAvailable = quindle && settings.aiEnabled && settings.isActiveAiProviderConfigured(),
                           .chatSettings = settings.toChatSettings(),
                           .projectPath = projectPath,
                           .database = &session.manager(),
                           .sourceTable = session.sourceTableName(),
                           .feedingTables = session.feedingTableNames()});
    runTaskEditorDialog(session, editor,
                        {.maxWidth = 800, .heightFraction = 0.8, .gap = 16, .minWidth = 600, .steadyHeight = true},
                        QStringLiteral("defineFieldEditorDialog"));
}

} // namespace kto
