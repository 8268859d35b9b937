/*
 * Runs the modal dialog that creates or edits a loop, and the short question asked before a task
 * joins one. The user's choices live in members for the mode, the field and the tables to clear,
 * which the widgets' handlers update at once. The part that depends on the mode is thrown away and
 * rebuilt from those members at each mode click, so choices survive switching back and forth.
 * Saving checks the entries, writes them into a copy of the requested group and only then accepts
 * the dialog, after which the caller receives that copy.
 */
#include "canvas/flow_group_settings_dialog.h"

#include "theme/theme_helper.h"
#include "widgets/dialog_button_row.h"
#include "widgets/notice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// Both help texts below take the name from here, so they cannot disagree.
const QString kLoopVariable = QStringLiteral("vGroupField");

// Created without a parent, as the layout it is added to gives it one.
QLabel *greyNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QLabel *boldHeading(const QString &text) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

FlowGroupSettingsDialog::FlowGroupSettingsDialog(const FlowGroupSettingsRequest &request, QWidget *parent)
    : QDialog(parent), request_(request), mode_(request.group.loopMode) {
    setObjectName(QStringLiteral("flowGroupSettingsDialog"));
    setWindowTitle(request.isNew ? QStringLiteral("Create Loop") : QStringLiteral("Loop Settings"));
    setModal(true);
    setFixedWidth(440);
    const FlowGroupConfig &group = request.group;
    sourceColumn_ = group.sourceColumn.trimmed();
    // A stored field the upstream task no longer offers starts empty.
    if (!request.columns.contains(sourceColumn_))
        sourceColumn_.clear();
    // The stored list holds the tables switched on at the last save; a new loop, or one that never
    // listed any, starts with every table on.
    for (const FlowGroupAppendClearTarget &target : request.appendTargets)
        if (request.isNew || group.clearAppendTables.isEmpty() || group.clearAppendTables.contains(target.tableName))
            clearSelected_.insert(target.tableName);

    auto *layout = new QVBoxLayout(this);
    // Only the fields scroll. The button row is added to the outer layout, so it stays in reach
    // however many append tables are listed.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0); // clear of the scroll bar and the frame's edge
    column->addWidget(new QLabel(QStringLiteral("Loop name")));
    name_ = new QLineEdit(group.name);
    name_->setObjectName(QStringLiteral("loopName"));
    column->addWidget(name_);
    column->addSpacing(8);
    column->addWidget(boldHeading(QStringLiteral("Loop")));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto *modes = new QButtonGroup(this);
    const QColor primary = ThemeHelper::getPrimaryColor();
    for (const auto &[mode, label] : {std::pair{MacroLoopMode::none, QStringLiteral("None")},
                                      std::pair{MacroLoopMode::everyRow, QStringLiteral("Every row")},
                                      std::pair{MacroLoopMode::distinctRow, QStringLiteral("Distinct")}}) {
        auto *segment = new QPushButton(label);
        segment->setObjectName(QStringLiteral("loopMode_") + label);
        segment->setCheckable(true);
        segment->setChecked(mode == mode_);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; padding: 5px 12px; background: "
                                              "transparent; color: %2; } QPushButton:checked { background: %1; "
                                              "color: %3; }")
                                   .arg(primary.name(), ThemeHelper::getPrimaryTextColor().name(),
                                        ThemeHelper::getOnPrimaryColor().name()));
        // The mode's enum value serves as the button id, and the click handler casts it back. The
        // group is exclusive by default, so checking one segment unchecks the others.
        modes->addButton(segment, int(mode));
        segments->addWidget(segment, 1);
    }
    // idClicked comes from clicks and not from setChecked(), so marking the first mode above does
    // not rebuild anything.
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
        mode_ = MacroLoopMode(id);
        buildLoopPart();
    });
    column->addLayout(segments);
    // A fixed slot in the column that holds one widget, loopBody_, which buildLoopPart() swaps.
    loopPart_ = new QVBoxLayout;
    column->addLayout(loopPart_);
    column->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    QPushButton *action = nullptr;
    layout->addLayout(cancelAndActionRow(this, request.isNew ? QStringLiteral("Create") : QStringLiteral("Save"),
                                         QStringLiteral("saveLoop"), true, &action));
    // Goes to save() and not straight to accept(), so a refused entry leaves the dialog open with
    // what was typed.
    connect(action, &QPushButton::clicked, this, &FlowGroupSettingsDialog::save);
    // Needed once by hand, since only a click on a mode builds this part otherwise.
    buildLoopPart();
    if (request.isNew)
        name_->setFocus();
    resize(440, 480);
}

QString FlowGroupSettingsDialog::driverTable() const {
    // A table given in the request wins even when it is blank; the stored one is used only when
    // the request holds no value. A blank one therefore makes save() refuse a loop.
    return request_.driverTable.value_or(request_.group.driverTable).trimmed();
}

void FlowGroupSettingsDialog::buildLoopPart() {
    // deleteLater() leaves the old body alive until control returns to the event loop, so it is
    // hidden and taken out of the layout first, or it would show beside the new one.
    if (loopBody_) {
        loopBody_->hide();
        loopPart_->removeWidget(loopBody_);
        loopBody_->deleteLater();
    }
    // Made even when no loop is chosen, so that loopBody_ does not keep pointing at the widget
    // that is about to be deleted.
    loopBody_ = new QWidget;
    loopPart_->addWidget(loopBody_);
    if (mode_ == MacroLoopMode::none)
        return;
    auto *column = new QVBoxLayout(loopBody_);
    column->setContentsMargins(0, 8, 0, 0);
    column->addWidget(greyNote(QStringLiteral("Runs the tasks in this loop up to 1000 times. Each iteration "
                                              "auto-filters the upstream table into a temp (every row = one record; "
                                              "distinct = matching values), then sets \"") +
                               kLoopVariable + QStringLiteral("\" for F2 / paths.")));
    if (!driverTable().isEmpty()) {
        auto *upstream = new QLabel(QStringLiteral("Upstream table: ") + driverTable());
        upstream->setObjectName(QStringLiteral("loopUpstreamTable"));
        upstream->setWordWrap(true);
        column->addWidget(upstream);
    }
    column->addWidget(new QLabel(mode_ == MacroLoopMode::distinctRow ? QStringLiteral("Loop on field (unique values)")
                                                                     : QStringLiteral("Loop on field (each row)")));
    auto *field = new QComboBox;
    field->setObjectName(QStringLiteral("loopField"));
    field->addItems(request_.columns);
    // With no field chosen, indexOf() gives -1 and the box shows nothing. Otherwise it would
    // display the first column, which Qt selects when items are added, while sourceColumn_ is
    // still empty and save() refuses.
    field->setCurrentIndex(int(request_.columns.indexOf(sourceColumn_)));
    field->setEnabled(!request_.columns.isEmpty());
    column->addWidget(field);
    auto *optional = greyNote({});
    optional->setObjectName(QStringLiteral("loopOptionalUse"));
    // Run once for the first text and again after each pick. Until a field is chosen, "Customer"
    // stands in as a sample name.
    const auto showOptional = [this, optional] {
        optional->setText(QStringLiteral("Optional: also use ") +
                          (sourceColumn_.isEmpty() ? QStringLiteral("Customer") : sourceColumn_) +
                          QStringLiteral(" = getvariable('") + kLoopVariable + QStringLiteral("') or {{") +
                          kLoopVariable + QStringLiteral("}} in formulas / paths."));
    };
    showOptional();
    // activated is sent for the user's own picks only, so sourceColumn_ does not change when code
    // sets the index.
    connect(field, &QComboBox::activated, this, [this, field, showOptional] {
        sourceColumn_ = field->currentText();
        showOptional();
    });
    column->addWidget(optional);
    if (request_.appendTargets.isEmpty())
        return;
    column->addSpacing(8);
    column->addWidget(boldHeading(QStringLiteral("Clear append tables")));
    column->addWidget(greyNote(QStringLiteral("Before the first loop iteration, drop selected Extract Append output "
                                              "tables so the run starts empty.")));
    for (const FlowGroupAppendClearTarget &target : request_.appendTargets) {
        auto *row = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new QLabel(target.tableName));
        texts->addWidget(greyNote(QStringLiteral("From ") + target.taskName));
        row->addLayout(texts, 1);
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("clearAppend_") + target.tableName);
        toggle->setAccessibleName(target.tableName);
        toggle->setChecked(clearSelected_.contains(target.tableName));
        // Copied for the handler, which runs long after this pass of the loop has ended.
        const QString table = target.tableName;
        // The set changes with each toggle, not at saving, so the ticks are still right when a
        // mode click rebuilds the rows.
        connect(toggle, &QCheckBox::toggled, this, [this, table](bool on) {
            if (on)
                clearSelected_.insert(table);
            else
                clearSelected_.remove(table);
        });
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addLayout(row);
    }
}

void FlowGroupSettingsDialog::save() {
    // Shows the warning and returns nothing, so "return refuse(...)" both reports and leaves
    // save(). Only the first failed check is reported, and result_ stays untouched.
    const auto refuse = [this](const QString &text) { Notice::show(this, text, ThemeHelper::getWarningColor(), 4000); };
    const QString name = name_->text().trimmed();
    const bool looping = mode_ != MacroLoopMode::none;
    if (name.isEmpty())
        return refuse(QStringLiteral("Enter a loop name."));
    if (looping && sourceColumn_.trimmed().isEmpty())
        return refuse(QStringLiteral("Select the upstream field to loop on."));
    if (looping && driverTable().isEmpty())
        return refuse(QStringLiteral("Connect an upstream task before enabling a loop."));
    // Starts from the requested group, so the members this dialog does not edit pass through
    // unchanged.
    FlowGroupConfig group = request_.group;
    group.name = name;
    group.loopMode = mode_;
    // Without a loop the field, the table and the clear list are all stored empty, even if the
    // user had chosen some before switching to "None".
    group.sourceColumn = looping ? sourceColumn_.trimmed() : QString();
    group.driverTable = looping ? driverTable() : QString();
    // Rebuilt from the offered targets, so a stored table that is no longer offered drops out and
    // the order follows the request. Targets A, B and C with B switched off give A, C.
    group.clearAppendTables.clear();
    for (const FlowGroupAppendClearTarget &target : request_.appendTargets)
        if (looping && clearSelected_.contains(target.tableName))
            group.clearAppendTables.append(target.tableName);
    result_ = group;
    accept();
}

std::optional<FlowGroupConfig> FlowGroupSettingsDialog::ask(QWidget *parent, const FlowGroupSettingsRequest &request) {
    FlowGroupSettingsDialog dialog(request, parent);
    // Cancelling or closing the dialog gives no value, which the caller can tell apart from a
    // saved group. save() fills result_ before accept(), so it is ready on the path below.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.result();
}

bool FlowGroupSettingsDialog::askAddToLoop(QWidget *parent, const QString &taskName, const QString &loopLabel) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Add to loop?"),
                    QStringLiteral("Add \"") + taskName + QStringLiteral("\" to loop \"") + loopLabel +
                        QStringLiteral("\"?"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("addToLoopQuestion"));
    box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("addToLoopYes"));
    // Enter answers yes here. "No" is the only button with the reject role, so Qt also gives it
    // Escape and the closing of the window, and the comparison below then yields false.
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace kto
