/*
 * Edits how each input field is cleansed: NULL replacement, renaming, type conversion and text
 * clean-up, plus options for the whole output. The model holds all state, and the widgets are
 * redrawn from it. A handler changes the model and then calls edited(), which refreshes the
 * summary and list, rebuilds the field panel if asked, and emits changed(). For date conversions
 * suggestIfWanted reads sample values in the background and hands them to the model, then redraws
 * the panel. showCleanseFieldsEditor supplies the sample loader, which stays empty when there is
 * no table to read.
 */
#include "editors/cleanse_fields_editor.h"

#include "builder/builder_controller.h"
#include "editors/date_format_picker_panel.h"
#include "editors/editor_widgets.h"
#include "editors/task_editor_dialogs.h"
#include "model/codecs/cleanse_field_type.h"
#include "model/codecs/flexible_date_parse.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/rebuilt_layout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// Sets the checked state before the caller connects anything, and callers listen to clicked, which
// setChecked does not raise, so building a button never edits the model.
QRadioButton *radio(const QString &text, bool checked, bool enabled, const char *name) {
    auto *button = new QRadioButton(text);
    button->setObjectName(QString::fromLatin1(name));
    button->setChecked(checked);
    button->setEnabled(enabled);
    return button;
}

} // namespace

// The members summary_, error_, list_ and panel_ are created along the way, and the refresh calls
// at the end use them all. Handlers connected earlier reach the same members through edited(), so
// nothing may trigger them before the constructor is through.
CleanseFieldsEditor::CleanseFieldsEditor(CleanseFieldsEditorModel model, CleanseSampleLoader loader, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)), loader_(std::move(loader)) {
    setObjectName(QStringLiteral("cleanseFieldsEditor"));
    setFixedWidth(980);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QVBoxLayout *box;
    if (model_.quindleMode()) {
        column->addWidget(editorSection(&box));
        const EditorSwitch autoNumber = editorSwitch(QStringLiteral("Auto-number output table"), box);
        autoNumber.box->setObjectName(QStringLiteral("cleanseAutoNumber"));
        auto *nameRow = new QWidget;
        auto *nameColumn = new QVBoxLayout(nameRow);
        nameColumn->setContentsMargins(0, 4, 0, 0);
        nameColumn->addWidget(new QLabel(QStringLiteral("Output table name")));
        auto *name = new QLineEdit(model_.outputTableName());
        name->setObjectName(QStringLiteral("cleanseOutputTableName"));
        name->setPlaceholderText(QStringLiteral("e.g. CleansedCustomers"));
        nameColumn->addWidget(name);
        box->addWidget(nameRow);
        // The blocker keeps setChecked from raising toggled, so a redraw from the model is never
        // taken for a user edit. The name row is hidden, not emptied, and keeps its text while
        // auto-numbering is on.
        auto sync = [this, autoNumber, nameRow] {
            const QSignalBlocker blocker(autoNumber.box);
            autoNumber.box->setChecked(model_.autoNumber());
            autoNumber.subtitle->setText(
                model_.autoNumber()
                    ? QStringLiteral("Output is named \"") + model_.taskName() +
                          QStringLiteral("\" and is hidden / cleared at session end.")
                    : QStringLiteral("Output is saved with a custom name and persists across sessions."));
            nameRow->setVisible(!model_.autoNumber());
        };
        sync();
        connect(autoNumber.box, &QCheckBox::toggled, this, [this, sync](bool on) {
            model_.setAutoNumber(on);
            sync();
            edited(false);
        });
        connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
            model_.setOutputTableName(text);
            edited(false);
        });
    }
    summary_ = new QLabel;
    summary_->setObjectName(QStringLiteral("cleanseSummary"));
    summary_->setWordWrap(true);
    column->addWidget(summary_);
    error_ = editorErrorLine();
    error_->setObjectName(QStringLiteral("cleanseError"));
    column->addWidget(error_);
    // box is pointed at a new section here; widgets added from now on go there and no longer into
    // the output table section.
    column->addWidget(editorSection(&box));
    box->addWidget(editorBoldLabel(QStringLiteral("Global options")));
    auto *rows = new QCheckBox(QStringLiteral("Remove Null Rows"));
    rows->setObjectName(QStringLiteral("cleanseRemoveNullRows"));
    rows->setChecked(model_.removeNullRows());
    box->addWidget(rows);
    box->addWidget(editorNote(QStringLiteral("Drop rows where all cleansed fields are NULL")));
    auto *columns = new QCheckBox(QStringLiteral("Remove Null Columns"));
    columns->setObjectName(QStringLiteral("cleanseRemoveNullColumns"));
    columns->setChecked(model_.removeNullColumns());
    box->addWidget(columns);
    box->addWidget(editorNote(QStringLiteral("Drop cleansed columns that are entirely NULL (at run time)")));
    connect(rows, &QCheckBox::toggled, this, [this](bool on) {
        model_.setRemoveNullRows(on);
        edited(false);
    });
    connect(columns, &QCheckBox::toggled, this, [this](bool on) {
        model_.setRemoveNullColumns(on);
        edited(false);
    });

    auto *panes = new QHBoxLayout;
    panes->setSpacing(12);
    auto *left = new QVBoxLayout;
    auto *filter = new QLineEdit;
    filter->setObjectName(QStringLiteral("cleanseFilter"));
    filter->setPlaceholderText(QStringLiteral("Filter fields…"));
    filter->addAction(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getSecondaryTextColor()),
                      QLineEdit::LeadingPosition);
    filter->setClearButtonEnabled(true);
    // The filter only narrows what the list shows. It therefore redraws the list alone and does
    // not emit changed(). textChanged also covers the clear button.
    connect(filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        model_.setFilter(text);
        refreshList();
    });
    left->addWidget(filter);
    auto *heads = new QHBoxLayout;
    heads->addWidget(editorBoldLabel(QStringLiteral("Input")), 1);
    heads->addWidget(editorBoldLabel(QStringLiteral("Output")), 1);
    left->addLayout(heads);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("cleanseFieldList"));
    list_->setMinimumHeight(240);
    list_->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                             .arg(ThemeHelper::getPrimaryBorderColor().name()));
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString name = item->data(Qt::UserRole).toString();
        // The "No input fields" row carries no name in its data, so a click on it stops here.
        if (name.isEmpty())
            return;
        // The list is redrawn after the click has been handled, not under it.
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                model_.selectField(name);
                edited(true);
                suggestIfWanted();
            },
            Qt::QueuedConnection);
    });
    left->addWidget(list_, 1);
    panes->addLayout(left, 5);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("cleanseFieldPanel"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(300);
    // Both the viewport and the panel widget inside it are made transparent, so that the dialog's
    // background shows through the scroll area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    // The panel's layout sits on a widget of its own, so rebuildPanel can empty and refill it
    // without touching the scroll area.
    auto *panelHolder = new QWidget;
    panel_ = new QVBoxLayout(panelHolder);
    panel_->setContentsMargins(4, 0, 8, 0);
    scroll->setWidget(panelHolder);
    panes->addWidget(scroll, 4);
    column->addLayout(panes, 1);
    // The first draw calls the refresh methods directly instead of edited(), so opening the editor
    // does not announce a change. The suggestion comes last because it rebuilds the panel again to
    // show that it is running.
    refreshList();
    refreshSummary();
    rebuildPanel();
    suggestIfWanted();
}

// Call this after the model has been changed, since everything here reads from it. Pass false from
// text boxes in the panel: a rebuild replaces them, and the user would lose the focus and cursor
// position while typing. Pass true when the change can add, remove or relabel controls.
void CleanseFieldsEditor::edited(bool rebuild) {
    refreshSummary();
    refreshList();
    if (rebuild)
        rebuildPanel();
    emit changed();
}

// The error line takes up no room while the model has no error text.
void CleanseFieldsEditor::refreshSummary() {
    summary_->setText(model_.summary());
    error_->setText(model_.errorText());
    error_->setVisible(!model_.errorText().isEmpty());
}

// Draws every row anew from the filtered fields. clear() also discards the label widgets set on
// the old items, so no pointer to an item or label may be kept across a call.
void CleanseFieldsEditor::refreshList() {
    list_->clear();
    const QList<CleanseFieldConfig> fields = model_.filteredFields();
    if (fields.isEmpty()) {
        (new QListWidgetItem(QStringLiteral("No input fields"), list_))->setFlags(Qt::NoItemFlags);
        return;
    }
    const QString accent = ThemeHelper::getPrimaryColor().name();
    const QString error = ThemeHelper::getErrorColor().name();
    const QString grey = ThemeHelper::getSecondaryTextColor().name();
    // Stays empty when no field is selected, so no named row is highlighted.
    const QString current = model_.selected() ? model_.selected()->sourceFieldName() : QString();
    for (const CleanseFieldConfig &field : fields) {
        // The name is escaped because the label renders rich text: "A<B" would otherwise be read
        // as a tag. Both values go into one arg() call, which replaces them in a single pass, so a
        // field name that contains "%1" is left as it is.
        const auto cell = [](const QString &text, const QString &style) {
            return QStringLiteral("<td width=\"50%\"><span style=\"%1\">%2</span></td>")
                .arg(style, text.toHtmlEscaped());
        };
        QString html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>");
        html +=
            cell(field.sourceFieldName(), field.missingSource() ? QStringLiteral("color:%1").arg(error) : QString());
        html += cell(model_.outputNameLabel(field),
                     field.hasRename() ? QStringLiteral("font-weight:bold; color:%1").arg(accent) : QString());
        html += QStringLiteral("</tr><tr>");
        html += cell(model_.inputTypeLabel(field), QStringLiteral("color:%1; font-size:small").arg(grey));
        html +=
            cell(model_.outputTypeLabel(field),
                 field.convertTypeEnabled() ? QStringLiteral("font-weight:bold; color:%1; font-size:small").arg(accent)
                                            : QStringLiteral("color:%1; font-size:small").arg(grey));
        html += QStringLiteral("</tr>");
        // The third table line appears only when the model reports further changes for the field,
        // so the row height differs between fields.
        const QStringList other = model_.otherChangeLabels(field);
        if (!other.isEmpty())
            html +=
                QStringLiteral("<tr><td colspan=\"2\"><span style=\"color:%1; font-size:small\">%2</span></td></tr>")
                    .arg(grey, other.join(QStringLiteral(" · ")).toHtmlEscaped());
        html += QStringLiteral("</table>");
        auto *item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, field.sourceFieldName());
        auto *label = new QLabel(html);
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(8, 4, 8, 4);
        // The label covers the whole row; letting mouse events through is what allows the list
        // underneath to see the click and emit itemClicked.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QColor shade = ThemeHelper::getPrimaryColor();
        // The tint tells three states apart. The selected row gets the primary colour at alpha 50,
        // changed or not. An unselected row with changes gets the same colour at 14. An unselected
        // passthrough row first gets alpha 0 and is then switched below to the text colour at 8.
        shade.setAlpha(field.sourceFieldName() == current ? 50 : field.isPassthrough() ? 0 : 14);
        if (field.isPassthrough() && field.sourceFieldName() != current) {
            shade = ThemeHelper::getPrimaryTextColor();
            shade.setAlpha(8);
        }
        label->setAutoFillBackground(true);
        label->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4);")
                                 .arg(shade.red())
                                 .arg(shade.green())
                                 .arg(shade.blue())
                                 .arg(shade.alpha()));
        // The item has no text of its own, so without this hint its row would not be sized to the
        // label's two or three lines.
        item->setSizeHint(label->sizeHint());
        list_->setItemWidget(item, label);
    }
}

// Starts a background read of samples when there is a loader and the model wants a suggestion;
// otherwise it does nothing, so handlers can call it freely after an edit. The first rebuild shows
// the panel in its suggesting state, the second shows the outcome. wantsSuggestion() must be true
// only while a field is selected, since selected() is dereferenced next.
void CleanseFieldsEditor::suggestIfWanted() {
    if (!loader_ || !model_.wantsSuggestion())
        return;
    const QString field = model_.selected()->sourceFieldName();
    model_.beginSuggestion();
    rebuildPanel();
    // The worker gets its own copy of the loader and the field name, so it does not touch the
    // editor's members while it runs.
    CleanseSampleLoader loader = loader_;
    // The result is filed under the field it was requested for, not under the current selection,
    // because the user may have clicked another row meanwhile. An empty optional means the read
    // failed, and the model is told so, which ends the suggestion begun above.
    runInBackground<QStringList>(
        this, [loader, field] { return loader(field); },
        [this, field](std::optional<QStringList> samples, const QString &) {
            if (samples)
                model_.finishSuggestion(field, *samples);
            else
                model_.failSuggestion(field);
            rebuildPanel();
        });
}

// Throws away the panel's controls and builds them again for the selected field, so which sections
// appear follows from the model alone. The handlers do not capture the field pointer; they go
// through model_, which applies the edit to its selected field. Sections shown only for some
// settings depend on their switch calling edited(true).
void CleanseFieldsEditor::rebuildPanel() {
    clearRebuiltLayout(panel_);
    const CleanseFieldConfig *field = model_.selected();
    if (!field) {
        panel_->addWidget(new QLabel(QStringLiteral("Select a field")));
        panel_->addStretch();
        return;
    }
    // A field that is missing upstream keeps its settings on display, but the NULL choice, rename,
    // type and text controls that take this flag are disabled.
    const bool live = !field->missingSource();
    auto *title = editorBoldLabel(field->sourceFieldName());
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    title->setFont(big);
    panel_->addWidget(title);
    panel_->addWidget(editorNote(QStringLiteral("Current type: ") + model_.currentType()));
    if (!live) {
        QLabel *missing = editorErrorLine();
        missing->setText(QStringLiteral("This field is missing from the upstream task."));
        missing->show();
        panel_->addWidget(missing);
    }

    // 1. NULL values.
    panel_->addWidget(editorBoldLabel(QStringLiteral("1. Replace NULL values")));
    const bool replacing = field->replaceNullEnabled();
    auto *leave = radio(QStringLiteral("Leave NULL values unchanged"), !replacing, live, "cleanseLeaveNull");
    auto *replace = radio(QStringLiteral("Replace NULL values"), replacing, live, "cleanseReplaceNull");
    // Sibling radio buttons exclude one another by default, so this pair and the replacement pair
    // below would act as one set of four. A group for each pair keeps them apart. The group is a
    // child of its first button and goes away with it at the next rebuild.
    auto *nullGroup = new QButtonGroup(leave);
    nullGroup->addButton(leave);
    nullGroup->addButton(replace);
    panel_->addWidget(leave);
    panel_->addWidget(replace);
    connect(replace, &QRadioButton::clicked, this, [this] {
        model_.setReplaceNull(true);
        edited(true);
    });
    connect(leave, &QRadioButton::clicked, this, [this] {
        model_.setReplaceNull(false);
        edited(true);
    });
    if (replacing) {
        // Any mode other than "custom" is shown as the default for the type, and the value box is
        // then left out.
        const bool custom = model_.replacementMode() == QLatin1String("custom");
        auto *defaults = radio(model_.defaultReplacementLabel(), !custom, true, "cleanseDefaultForType");
        auto *customChoice = radio(QStringLiteral("Custom value"), custom, true, "cleanseCustomValue");
        auto *modeGroup = new QButtonGroup(defaults);
        modeGroup->addButton(defaults);
        modeGroup->addButton(customChoice);
        for (QRadioButton *choice : {defaults, customChoice}) {
            auto *indent = new QHBoxLayout;
            indent->addSpacing(20);
            indent->addWidget(choice, 1);
            panel_->addLayout(indent);
        }
        connect(defaults, &QRadioButton::clicked, this, [this] {
            model_.setReplacementMode(QStringLiteral("defaultForType"));
            edited(true);
        });
        connect(customChoice, &QRadioButton::clicked, this, [this] {
            model_.setReplacementMode(QStringLiteral("custom"));
            edited(true);
        });
        if (custom) {
            panel_->addWidget(new QLabel(QStringLiteral("Replacement value")));
            auto *value = new QLineEdit(model_.replacementText());
            value->setObjectName(QStringLiteral("cleanseReplacementValue"));
            // textEdited reports typing only, so filling the box from the model does not write
            // back. No rebuild follows, as it would replace the box being typed in.
            connect(value, &QLineEdit::textEdited, this, [this](const QString &text) {
                model_.typeReplacementValue(text);
                edited(false);
            });
            panel_->addWidget(value);
            panel_->addWidget(editorNote(QStringLiteral("Blank string is allowed for text fields")));
        }
    }

    // 2. Rename.
    panel_->addSpacing(6);
    panel_->addWidget(editorBoldLabel(QStringLiteral("2. Rename field")));
    panel_->addWidget(new QLabel(QStringLiteral("Output field name")));
    auto *outName = new QLineEdit(model_.outputNameText());
    outName->setObjectName(QStringLiteral("cleanseOutputName"));
    outName->setEnabled(live);
    connect(outName, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.typeOutputName(text);
        edited(false);
    });
    panel_->addWidget(outName);

    // 3. Type.
    panel_->addSpacing(6);
    panel_->addWidget(editorBoldLabel(QStringLiteral("3. Change field type")));
    auto *convert = new QCheckBox(QStringLiteral("Convert type"));
    convert->setObjectName(QStringLiteral("cleanseConvertType"));
    convert->setChecked(field->convertTypeEnabled());
    convert->setEnabled(live);
    // Connected after setChecked: a rebuild made by this very handler would otherwise raise
    // toggled again and rebuild without end. Switching on can make a date suggestion wanted, and
    // it is asked for after edited(true) so that its own rebuild is the last one.
    connect(convert, &QCheckBox::toggled, this, [this](bool on) {
        model_.setConvertType(on);
        edited(true);
        if (on)
            suggestIfWanted();
    });
    panel_->addWidget(convert);
    if (field->convertTypeEnabled()) {
        panel_->addWidget(new QLabel(QStringLiteral("Output type")));
        auto *type = new QComboBox;
        type->setObjectName(QStringLiteral("cleanseOutputType"));
        type->addItems(CleanseFieldsEditorModel::outputTypes());
        type->setCurrentText(model_.shownOutputType());
        type->setEnabled(live);
        connect(type, &QComboBox::activated, this, [this, type](int index) {
            model_.chooseOutputType(type->itemText(index));
            edited(true);
            suggestIfWanted();
        });
        panel_->addWidget(type);
        // The base type decides which extra controls follow: DATE and TIMESTAMP share the format
        // picker, told apart by isDateTime, DECIMAL gets precision and scale, and other types get
        // none.
        const QString base = CleanseFieldType::baseType(field->outputFieldType());
        if (base == QLatin1String("DATE") || base == QLatin1String("TIMESTAMP")) {
            DateFormatPickerPanel::Inputs picker;
            picker.isDateTime = base == QLatin1String("TIMESTAMP");
            picker.spec = model_.dateSpec();
            picker.suggestedKey = model_.suggestedPreset();
            picker.hint = model_.suggestionHint();
            picker.enabled = live;
            picker.isSuggesting = model_.suggesting();
            // Without a loader there are no samples to guess from, so the picker is told that
            // guessing is not possible.
            picker.canGuess = bool(loader_);
            // While the user types a format the panel must stay, so only the summary and list are
            // refreshed. For other choices the rebuild is queued, because it replaces the picker
            // that is still running this callback.
            picker.onChanged = [this](const FlexibleDateParseSpec &spec, bool typing) {
                model_.chooseDateSpec(spec);
                if (typing)
                    edited(false);
                else
                    QMetaObject::invokeMethod(
                        this, [this] { edited(true); }, Qt::QueuedConnection);
            };
            // The model is told at once, but the redraw and the sample read wait for the event
            // loop, since the picker making this call is replaced by the rebuild.
            picker.onGuess = [this] {
                model_.guessDateFormat();
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        edited(true);
                        suggestIfWanted();
                    },
                    Qt::QueuedConnection);
            };
            panel_->addWidget(new DateFormatPickerPanel(std::move(picker)));
        }
        if (base == QLatin1String("DECIMAL")) {
            auto *pair = new QHBoxLayout;
            // One loop builds both boxes: the first pass, with true, gives Precision and the
            // second gives Scale. The handler captures the flag by value, so each box goes on
            // writing to its own setter.
            for (const bool precision : {true, false}) {
                auto *part = new QVBoxLayout;
                part->addWidget(new QLabel(precision ? QStringLiteral("Precision") : QStringLiteral("Scale")));
                auto *number = new QLineEdit(precision ? model_.precisionText() : model_.scaleText());
                number->setObjectName(precision ? QStringLiteral("cleansePrecision") : QStringLiteral("cleanseScale"));
                connect(number, &QLineEdit::textEdited, this, [this, precision](const QString &text) {
                    precision ? model_.typePrecision(text) : model_.typeScale(text);
                    edited(false);
                });
                part->addWidget(number);
                pair->addLayout(part);
            }
            panel_->addLayout(pair);
        }
    }

    // 4. Text.
    if (model_.effectiveType() == QLatin1String("VARCHAR")) {
        panel_->addSpacing(6);
        panel_->addWidget(editorBoldLabel(QStringLiteral("4. String cleanse")));
        panel_->addWidget(editorNote(QStringLiteral("Applied after NULL replace / type convert.")));
        // The checkboxes come from the model's table of actions; its type string is the key for
        // reading and setting an action, and the label is only for display. Each toggle rebuilds
        // the panel because "changeCase" brings in the case selector below.
        for (const CleanseFieldsEditorModel::StringAction &action : CleanseFieldsEditorModel::stringActions()) {
            const QString type = QString::fromLatin1(action.type);
            auto *box = new QCheckBox(QString::fromUtf8(action.label));
            box->setObjectName(QStringLiteral("cleanse_") + type);
            box->setChecked(model_.stringActionOn(type));
            box->setEnabled(live);
            connect(box, &QCheckBox::toggled, this, [this, type](bool on) {
                model_.setStringAction(type, on);
                edited(true);
            });
            panel_->addWidget(box);
        }
        if (model_.stringActionOn(QStringLiteral("changeCase"))) {
            panel_->addWidget(new QLabel(QStringLiteral("Case")));
            auto *mode = new QComboBox;
            mode->setObjectName(QStringLiteral("cleanseCaseMode"));
            mode->addItem(QStringLiteral("Uppercase"), QStringLiteral("upper"));
            mode->addItem(QStringLiteral("Lowercase"), QStringLiteral("lower"));
            mode->addItem(QStringLiteral("Title Case"), QStringLiteral("title"));
            // The stored mode is matched against the item data ("upper", "lower", "title"), not
            // the visible text, so labels can change without affecting stored settings.
            mode->setCurrentIndex(mode->findData(model_.caseMode()));
            mode->setEnabled(live);
            connect(mode, &QComboBox::activated, this, [this, mode](int index) {
                model_.setCaseMode(mode->itemData(index).toString());
                edited(true);
            });
            panel_->addWidget(mode);
        }
    }
    panel_->addStretch();
}

// Opens the editor for the session's task, which must be set because it is dereferenced at once.
void showCleanseFieldsEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    // Samples come from the table the task reads when the project and that table are known.
    const QString upstream = session.sourceTableName();
    CleanseSampleLoader loader;
    // Both the project database and the upstream table have to be known. If either is missing the
    // loader stays empty, which turns suggestions off in the model and guessing off in the picker.
    if (!session.projectDatabasePath().isEmpty() && !upstream.isEmpty()) {
        // Each suggestion is read on a thread of its own; the editor, and with it the loader's handle,
        // lives only while its dialog is open.
        loader = [manager = session.manager().share(), upstream](const QString &field) {
            QStringList samples;
            for (const ResultRow &row : manager->query(cleanseFieldSamplesSql(field, upstream))) {
                // The sample query has to name its result column "v". Values are trimmed and blank
                // ones dropped, so " 2024-01-05 " becomes "2024-01-05" and a value made of spaces
                // adds nothing.
                const QString text = row.value(QStringLiteral("v")).toString().trimmed();
                if (!text.isEmpty())
                    samples.append(text);
            }
            return samples;
        };
    }
    // canSuggest is taken from the loader here, before the loader is moved into the editor below;
    // after the move it could no longer be relied on to tell whether there was one.
    CleanseFieldsEditorModel model({.taskName = task.name,
                                    .configText = task.inputData,
                                    .storedOutputTable = task.outputTableName,
                                    .inputFields = task.getPrimaryInputFields(),
                                    .quindleMode = session.mode() == AppMode::Quindle,
                                    .canSuggest = bool(loader)});
    auto *editor = new CleanseFieldsEditor(std::move(model), std::move(loader));
    // The dialog does not scroll because the field list and the panel scroll by themselves. Its
    // minimum width of 1012 leaves 32 pixels around the editor's fixed 980.
    runTaskEditorDialog(session, editor,
                        {.maxWidth = 1040, .heightFraction = 0.92, .gap = 12, .scroll = false, .minWidth = 1012},
                        QStringLiteral("cleanseFieldsEditorDialog"));
}

} // namespace kto
