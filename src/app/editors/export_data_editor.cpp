/*
 * Lets the user set up a data export as Excel, CSV or Parquet and opens that form as a dialog for
 * a task. showExportDataEditor gathers the task's fields, folder and upstream table name into a
 * model, and ExportDataEditor takes it over and shows the format strip. Below the strip sits an
 * options view that is built anew when the format changes. The view writes each edit straight into
 * the model's options and then calls back, which the editor passes on as its changed signal. Edits
 * that alter other parts of the form also run sync, which redraws them from the model.
 */
#include "editors/export_data_editor.h"

#include "builder/builder_controller.h"
#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_edit_popup_header.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// The text is set before the caller connects anything, so filling the field does not count as an
// edit.
QLineEdit *lineField(const QString &text, const char *name, const QString &hint) {
    auto *field = new QLineEdit(text);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(hint);
    return field;
}

// Puts a bold caption above the field. A suffix, such as the file extension, stands to the right
// at its natural width while the field takes the rest.
QWidget *labelled(const QString &label, QWidget *field, QWidget *suffix = nullptr) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(editorBoldLabel(label));
    if (suffix) {
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(suffix);
        column->addLayout(row);
    } else {
        column->addWidget(field);
    }
    return box;
}

// The options of one format over its model; every change goes to the model and redraws what depends on it.
class ExportOptionsView : public QWidget {
public:
    // Keeps a reference to the options, not a copy, so the model must outlive the view. The format
    // is read once here and decides which controls exist, which is why a format switch needs a new
    // view.
    ExportOptionsView(ExportOptionsModel &model, const QList<TaskScalarVariable> &variables,
                      const FieldVariablePickerProject &project, std::function<void()> changed)
        : model_(model), changed_(std::move(changed)) {
        const ExportDataFormat format = model_.format();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        // Location.
        auto *locationBox = new QWidget;
        auto *location = new QVBoxLayout(locationBox);
        location->setContentsMargins(0, 0, 0, 0);
        location->setSpacing(4);
        location->addWidget(editorBoldLabel(QStringLiteral("Export location")));
        auto *row = new QHBoxLayout;
        folder_ = new QLabel;
        folder_->setObjectName(QStringLiteral("exportFolder"));
        folder_->setMinimumWidth(0);
        // With the Ignored policy a long path can't force the form wider; the label just takes the
        // space the Browse button leaves.
        folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *browse =
            new QPushButton(MaterialIcons::icon(QStringLiteral("folder_open"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Browse"));
        browse->setObjectName(QStringLiteral("exportBrowse"));
        row->addWidget(folder_, 1);
        row->addWidget(browse);
        location->addLayout(row);
        column->addWidget(locationBox);
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = EditorPickers::pickFolder(this, QStringLiteral("Select Export Folder"));
            // Cancelling returns an empty string and keeps the folder chosen before.
            if (!chosen.isEmpty()) {
                model_.setFolder(chosen);
                edited();
            }
        });

        // File name.
        const FieldVariableF2Scope::Options allF2 =
            FieldVariableF2Scope::Options{.fields = model_.inputFields(), .variables = variables}.with(project);
        // Two sets of F2 choices from one base: the full one offers input fields and variables,
        // this copy only variables. CSV uses the copy for its file name, delimiter and string
        // identifier.
        FieldVariableF2Scope::Options variablesF2 = allF2;
        variablesF2.variablesOnly = true;
        QString fileHint = QStringLiteral("Filename — F2 inserts fields or {{variables}}");
        if (format == ExportDataFormat::csv)
            fileHint = QStringLiteral("Filename — F2 for {{variables}}");
        else if (format == ExportDataFormat::parquet)
            fileHint = QStringLiteral("Filename");
        auto *fileName = lineField(model_.fileName(), "exportFileName", fileHint);
        FieldVariableF2Scope::attach(fileName, format == ExportDataFormat::csv ? variablesF2 : allF2);
        auto *suffix = new QLabel(model_.fileSuffix());
        ThemeHelper::useSecondaryText(suffix);
        column->addWidget(labelled(QStringLiteral("Filename"), fileName, suffix));
        connect(fileName, &QLineEdit::textEdited, this, [this, fileName](const QString &text) {
            model_.setFileName(text);
            // The model may store something other than what was typed, and the field then shows
            // the stored name. setText does not emit textEdited, so writing back can't start a
            // loop. The cursor goes to the end, where typing carries on.
            if (model_.fileName() != text) {
                fileName->setText(model_.fileName());
                fileName->end(false);
            }
            changed_();
        });
        if (format == ExportDataFormat::csv) {
            auto *note = editorNote(
                QStringLiteral("Note: The %1 extension will be added automatically").arg(model_.fileSuffix()));
            QFont italic = note->font();
            italic.setItalic(true);
            note->setFont(italic);
            column->addWidget(note);
            auto *pair = new QHBoxLayout;
            // Delimiter and string identifier exist only for CSV. They call changed_ alone, as no
            // other control shows their values.
            auto *delimiter =
                lineField(model_.delimiter(), "exportDelimiter", QStringLiteral("e.g. , or | — F2 for variables"));
            auto *quote = lineField(model_.stringIdentifier(), "exportStringIdentifier",
                                    QStringLiteral("e.g. \" or ' — F2 for variables"));
            FieldVariableF2Scope::attach(delimiter, variablesF2);
            FieldVariableF2Scope::attach(quote, variablesF2);
            pair->addWidget(labelled(QStringLiteral("Delimiter Character"), delimiter));
            pair->addWidget(labelled(QStringLiteral("String Identifier"), quote));
            column->addLayout(pair);
            connect(delimiter, &QLineEdit::textEdited, this, [this](const QString &text) {
                model_.setDelimiter(text);
                changed_();
            });
            connect(quote, &QLineEdit::textEdited, this, [this](const QString &text) {
                model_.setStringIdentifier(text);
                changed_();
            });
        }
        if (format == ExportDataFormat::excel) {
            auto *sheet = lineField(model_.worksheet(), "exportWorksheet",
                                    QStringLiteral("Sheet1 — F2 inserts fields or {{variables}}"));
            FieldVariableF2Scope::attach(sheet, allF2);
            column->addWidget(labelled(QStringLiteral("Worksheet tab name"), sheet));
            connect(sheet, &QLineEdit::textEdited, this, [this](const QString &text) {
                model_.setWorksheet(text);
                changed_();
            });
        }

        // Stamp and fields: framed for Excel.
        QVBoxLayout *config = column;
        // For Excel, config is pointed at the column of a framed section, so the stamp, the switch
        // and the lists below land inside the frame. The other formats leave it on the outer
        // column.
        if (format == ExportDataFormat::excel) {
            column->addWidget(editorSection(&config));
            config->addWidget(editorBoldLabel(QStringLiteral("Export Configuration:")));
        }
        const EditorSwitch stamp =
            editorSwitch(format == ExportDataFormat::parquet ? QStringLiteral("Include date and time in filename")
                                                             : QStringLiteral("Include date and time in export"),
                         config);
        stamp.box->setObjectName(QStringLiteral("exportDateTime"));
        // Set before toggled is connected: that signal also fires for changes made in code, and
        // opening the form would otherwise report an edit.
        stamp.box->setChecked(model_.includeDateTime());
        stamp.subtitle->setText(QStringLiteral("Adds date & timestamp to each exported file"));
        // Parquet hides the subtitle, as its switch text already speaks of the filename.
        stamp.subtitle->setVisible(format != ExportDataFormat::parquet);
        connect(stamp.box, &QCheckBox::toggled, this, [this](bool on) {
            model_.setIncludeDateTime(on);
            changed_();
        });
        const EditorSwitch all = editorSwitch(QStringLiteral("Include all available fields"), config);
        all.box->setObjectName(QStringLiteral("exportAllFields"));
        all.box->setChecked(model_.includeAllFields());
        all.subtitle->hide();
        // Has to exist before sync runs, since sync fills it without a null check.
        lists_ =
            new FieldPairLists(QStringLiteral("Available Fields:"), QStringLiteral("Export Fields:"),
                               QStringLiteral("No fields available"), QStringLiteral("No fields selected for export"),
                               format == ExportDataFormat::excel ? 300 : 220);
        config->addWidget(lists_);
        // Uses edited instead of changed_ because the switch also shows or hides the two lists.
        connect(all.box, &QCheckBox::toggled, this, [this](bool on) {
            model_.setIncludeAllFields(on);
            edited();
        });
        // This request and the remove request arrive queued, after the click has ended, so edited
        // may rebuild the rows at once.
        connect(lists_, &FieldPairLists::addRequested, this, [this](const QString &name) {
            model_.addField(name);
            edited();
        });
        connect(lists_, &FieldPairLists::removeRequested, this, [this](int at) {
            model_.removeFieldAt(at);
            edited();
        });
        // Comes from a button and not from a list row, so redrawing the lists right away disturbs
        // nothing.
        connect(lists_, &FieldPairLists::selectAllRequested, this, [this] {
            model_.selectAll();
            edited();
        });
        connect(lists_, &FieldPairLists::deselectAllRequested, this, [this] {
            model_.deselectAll();
            edited();
        });
        // The model is updated at once with the two numbers as the list reports them, where to is
        // counted before the row is taken out. Only the redraw waits.
        connect(lists_, &FieldPairLists::moveRequested, this, [this](int from, int to) {
            model_.reorderFields(from, to);
            // The list moved the row itself; redrawn after the drop has finished.
            QMetaObject::invokeMethod(
                this, [this] { edited(); }, Qt::QueuedConnection);
        });

        if (format == ExportDataFormat::excel && model_.advancedLayout())
            buildLayoutBox(column);
        column->addStretch();
        // Last, because it fills the controls made above. It is called directly, not through
        // edited, so building the view does not report a change.
        sync();
    }

private:
    // Adds the Excel-only switches and the row grouping. It runs before the first sync, which then
    // sets the visibility of the group area and the field shown in it.
    void buildLayoutBox(QVBoxLayout *column) {
        QVBoxLayout *box;
        column->addWidget(editorSection(&box));
        box->addWidget(editorBoldLabel(QStringLiteral("Advanced layout")));
        // Takes the setter as a member function pointer, so one helper serves all three switches.
        // The references it captures are used only during this call.
        auto addSwitch = [&](const QString &text, const QString &line, bool on, const char *name, auto setter) {
            const EditorSwitch s = editorSwitch(text, box);
            s.box->setObjectName(QString::fromLatin1(name));
            s.box->setChecked(on);
            s.subtitle->setText(line);
            // The setter is captured by value because this connection lives on long after
            // addSwitch has returned.
            connect(s.box, &QCheckBox::toggled, this, [this, setter](bool value) {
                (model_.*setter)(value);
                changed_();
            });
        };
        addSwitch(QStringLiteral("Freeze top row"),
                  QStringLiteral("Keep column headers visible when scrolling in Excel."), model_.freezeTopRow(),
                  "exportFreezeTopRow", &ExportOptionsModel::setFreezeTopRow);
        addSwitch(QStringLiteral("Auto-filter header row"),
                  QStringLiteral("Add Excel filter dropdowns on the column headers."), model_.autoFilter(),
                  "exportAutoFilter", &ExportOptionsModel::setAutoFilter);
        addSwitch(QStringLiteral("Auto-fit column widths"),
                  QStringLiteral("Size columns from the header and first 100 data rows."), model_.autoFit(),
                  "exportAutoFit", &ExportOptionsModel::setAutoFit);
        box->addWidget(new QLabel(QStringLiteral("Group rows by")));
        auto *grouping = new QComboBox;
        grouping->setObjectName(QStringLiteral("exportGrouping"));
        grouping->addItems({QStringLiteral("None"), QStringLiteral("Alternating groups")});
        // Index 0 is None and 1 is Alternating groups, in the order the items were added. The
        // handler below maps them back the same way, so the three places must change together.
        grouping->setCurrentIndex(model_.grouping() == ExcelExportRowGrouping::alternatingGroups ? 1 : 0);
        box->addWidget(grouping);
        box->addWidget(
            editorNote(QStringLiteral("Alternating groups: subtle background alternates when the chosen field "
                                      "value changes (e.g. per JE_Number).")));
        groupArea_ = new QWidget;
        auto *area = new QVBoxLayout(groupArea_);
        area->setContentsMargins(0, 0, 0, 0);
        // Without input fields the area holds only a hint and groupField_ stays null, which sync
        // checks for.
        if (model_.inputFields().isEmpty()) {
            area->addWidget(
                editorNote(QStringLiteral("No fields available. Connect an upstream table or use Update Field Flow.")));
        } else {
            area->addWidget(new QLabel(QStringLiteral("Group on field")));
            groupField_ = new QComboBox;
            groupField_->setObjectName(QStringLiteral("exportGroupField"));
            // The text shows name and type, the item data holds the bare name: a field Amount of
            // type NUMERIC reads "Amount (NUMERIC)" but is stored as "Amount".
            for (const AclField &field : model_.inputFields())
                groupField_->addItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'),
                                     field.name());
            area->addWidget(groupField_);
            area->addWidget(editorNote(QStringLiteral("Each run of identical values shares the same row shading.")));
            // activated fires only when the user picks an entry, so the index set by sync is not
            // written back to the model as a choice.
            connect(groupField_, &QComboBox::activated, this, [this](int index) {
                model_.setGroupField(groupField_->itemData(index).toString());
                changed_();
            });
        }
        box->addWidget(groupArea_);
        // Goes through edited because the group area appears or disappears with this choice.
        connect(grouping, &QComboBox::activated, this, [this](int index) {
            model_.setGrouping(index == 1 ? ExcelExportRowGrouping::alternatingGroups : ExcelExportRowGrouping::none);
            edited();
        });
    }

    // Redraws first and reports second, so listeners find the form already matching the model.
    // Typed fields skip this and call changed_ alone, which keeps the lists from being rebuilt at
    // each keystroke.
    void edited() {
        sync();
        changed_();
    }

    // Copies model state into the folder line, the field lists and the group controls. It writes
    // nothing to the model, so it can run at any point after the constructor has made the
    // controls.
    void sync() {
        // A folder of nothing but spaces counts as none and shows the grey placeholder text.
        const QString folder = model_.folder().trimmed();
        folder_->setText(folder.isEmpty() ? QStringLiteral("No location selected") : folder);
        folder_->setToolTip(folder);
        folder_->setStyleSheet(folder.isEmpty()
                                   ? QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name())
                                   : QString());
        // The lists are only hidden while all fields are included. They are still filled below, so
        // they are current when they come back.
        lists_->setVisible(!model_.includeAllFields());
        QList<FieldPairLists::Row> available, chosen;
        for (const AclField &field : model_.availableFields())
            available.append({field.name() + QStringLiteral(" (") + model_.availableTypeLabel(field) + QLatin1Char(')'),
                              field.name()});
        // Rows keep the order of the model's selection, so a row's position is the index that the
        // remove and move requests send back.
        for (const QString &name : model_.selectedFields())
            chosen.append({name + QStringLiteral(" (") + model_.fieldTypeLabel(name) + QLatin1Char(')'), name});
        lists_->setRows(available, chosen);
        // Null unless the format is Excel and the advanced layout is on.
        if (groupArea_) {
            groupArea_->setVisible(model_.grouping() == ExcelExportRowGrouping::alternatingGroups);
            // findData gives -1 for a name that is not among the items, which leaves the box
            // without a selection.
            if (groupField_)
                groupField_->setCurrentIndex(groupField_->findData(model_.resolvedGroupField()));
        }
    }

    ExportOptionsModel &model_;
    // Called after each edit has reached the model; the editor turns it into its changed signal.
    std::function<void()> changed_;
    QLabel *folder_ = nullptr;
    FieldPairLists *lists_ = nullptr;
    QWidget *groupArea_ = nullptr;
    QComboBox *groupField_ = nullptr;
};

} // namespace

// The model is moved into the editor, so the caller's copy must not be used afterwards. When
// embedded, the header with type and task name is left out.
ExportDataEditor::ExportDataEditor(ExportDataEditorModel model, const QString &typeName, const QString &taskName,
                                   const QList<TaskScalarVariable> &variables, bool embedded,
                                   const FieldVariablePickerProject &project, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)), variables_(variables), project_(project) {
    setObjectName(QStringLiteral("exportDataEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!embedded) {
        column->addWidget(new TaskEditPopupHeader(typeName, taskName));
        column->addSpacing(8);
    }
    column->addWidget(editorBoldLabel(QStringLiteral("Output format")));
    column->addWidget(
        editorNote(model_.allowParquet()
                       ? QStringLiteral("Choose Excel, CSV, or Parquet. Options below update for the selected format.")
                       : QStringLiteral("Choose Excel or CSV. Options below update for the selected format.")));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const QList<std::pair<QString, ExportDataFormat>> formats = {
        {QStringLiteral("Excel"), ExportDataFormat::excel},
        {QStringLiteral("CSV"), ExportDataFormat::csv},
        {QStringLiteral("Parquet"), ExportDataFormat::parquet}};
    const QString primary = ThemeHelper::getPrimaryColor().name();
    const QString onPrimary = ThemeHelper::getOnPrimaryColor().name();
    // Counted before the loop that builds the strip, because the rounded right corners need to
    // know which segment is last. With Parquet the count is 3 and CSV gets square corners; without
    // it the count is 2, and CSV at position 1 is the last and gets the round ones.
    int segmentCount = 0;
    for (const auto &[label, format] : formats)
        segmentCount += format != ExportDataFormat::parquet || model_.allowParquet();
    // Advances only for segments really shown, so a skipped Parquet leaves no gap in the
    // numbering.
    int position = 0;
    for (const auto &[label, format] : formats) {
        if (format == ExportDataFormat::parquet && !model_.allowParquet())
            continue;
        auto *segment = new QPushButton(label);
        // One outlined strip; the chosen segment is filled.
        const QString radius = position == 0
                                   ? QStringLiteral("border-top-left-radius: 6px; border-bottom-left-radius: 6px;")
                               : position == segmentCount - 1
                                   ? QStringLiteral("border-top-right-radius: 6px; border-bottom-right-radius: 6px;")
                                   : QString();
        segment->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1;"
                                              " border-radius: 0; padding: 5px 16px; %3 }"
                                              "QPushButton:checked { background: %1; color: %2; }")
                                   .arg(primary, onPrimary, radius));
        ++position;
        segment->setObjectName(QStringLiteral("exportFormat") + label);
        segment->setCheckable(true);
        segment->setChecked(format == model_.format());
        segment->setMinimumWidth(96);
        // The enum value serves as the button id and is cast back in the click handler, so no
        // separate table is needed.
        group->addButton(segment, int(format));
        segments->addWidget(segment);
    }
    segments->addStretch();
    column->addLayout(segments);
    // idClicked reports only user clicks, so the setChecked calls above don't reach this handler.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        // When switchFormat returns false, the present options view stays and nothing is reported.
        if (model_.switchFormat(ExportDataFormat(id))) {
            buildOptions();
            emit changed();
        }
    });
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("exportOptionsScroll"));
    // The holder follows the width of the scroll area. As horizontal scrolling is off, the options
    // must fit that width and only their height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The three selectors match the scroll area, its viewport and the holder inside, each of which
    // could otherwise paint its own background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    auto *holder = new QWidget;
    optionsArea_ = new QVBoxLayout(holder);
    optionsArea_->setContentsMargins(0, 4, 8, 4);
    scroll->setWidget(holder);
    scroll->setMinimumHeight(360);
    column->addWidget(scroll, 1);
    // Needs optionsArea_, so it comes after the holder has been set up.
    buildOptions();
}

// Used for the first view and after each format switch.
void ExportDataEditor::buildOptions() {
    // deleteLater keeps the old view alive until the event loop runs again. It is hidden at once
    // so that it doesn't show together with its successor.
    if (options_) {
        options_->hide();
        options_->deleteLater();
    }
    // The callback captures the editor, which owns the view through the layout's parent widget.
    options_ = new ExportOptionsView(model_.options(), variables_, project_, [this] { emit changed(); });
    optionsArea_->addWidget(options_);
}

// The session must have a current task, since the pointer is dereferenced without a check.
void showExportDataEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const bool quindle = session.mode() == AppMode::Quindle;
    // The table of the first upstream task names a new workbook's sheet.
    QString upstream;
    // Only the first input connection counts. For an Open Table task with input data " Ledger "
    // the name is "Ledger"; otherwise the output table name is used, and the task's own name if
    // that is empty. With no connection, or one whose task isn't found, upstream stays empty.
    if (!task.inputConnections.isEmpty())
        if (const RaruzazizTask *source = session.controller().flow().task(task.inputConnections.first())) {
            if (source->type == QLatin1String("Open Table") && !source->inputData.trimmed().isEmpty())
                upstream = source->inputData.trimmed();
            else if (!source->outputTableName.isEmpty())
                upstream = source->outputTableName;
            else
                upstream = source->name;
        }
    // absolutePath drops the last part of the path: /work/audit/books.acl gives /work/audit. An
    // empty project path is passed on as an empty folder instead of being resolved.
    const QString aclProject = session.aclProjectPath();
    // The mode alone decides the last three options: in Quindle mode all of them are on, in other
    // modes all are off.
    ExportDataEditorModel model(
        {.taskName = task.name,
         .configText = task.inputData,
         .inputFields = task.getPrimaryInputFields(),
         .projectFolder = aclProject.isEmpty() ? QString() : QFileInfo(aclProject).absolutePath(),
         .upstreamTableName = upstream,
         .advancedLayout = quindle,
         .allowParquet = quindle,
         .writesCsv = quindle});
    // Passing false for embedded makes the editor draw its own header, so the frame below is asked
    // for no top.
    auto *editor = new ExportDataEditor(std::move(model), QStringLiteral("Export Data"), task.name,
                                        task.scalarVariables, false, session.pickerProject());
    // Scrolling is off in the frame because the editor scrolls its options itself, which keeps the
    // header and the format strip in place.
    runTaskEditorDialog(session, editor,
                        {.maxWidth = 520,
                         .heightFraction = 0.85,
                         .gap = 0,
                         .top = TaskEditorFrameOptions::Top::none,
                         .scroll = false,
                         .minWidth = 500},
                        QStringLiteral("exportDataEditorDialog"));
}

} // namespace kto
