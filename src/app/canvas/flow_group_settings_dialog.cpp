#include "canvas/flow_group_settings_dialog.h"

#include "theme/theme_helper.h"
#include "widgets/dialog_button_row.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

FlowGroupSettingsDialog::FlowGroupSettingsDialog(const FlowGroupSettingsRequest &request, QWidget *parent)
    : QDialog(parent), request_(request) {
    setObjectName(QStringLiteral("flowGroupSettingsDialog"));
    setWindowTitle(request.isNew ? QStringLiteral("Create Loop") : QStringLiteral("Loop Settings"));
    setModal(true);
    setMinimumWidth(440);
    const FlowGroupConfig &group = request.group;
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name_ = new QLineEdit(group.name);
    name_->setObjectName(QStringLiteral("loopName"));
    form->addRow(QStringLiteral("Loop name"), name_);
    mode_ = new QComboBox;
    mode_->setObjectName(QStringLiteral("loopMode"));
    mode_->addItem(QStringLiteral("No loop (frame only)"), int(MacroLoopMode::none));
    mode_->addItem(QStringLiteral("Every record"), int(MacroLoopMode::everyRow));
    mode_->addItem(QStringLiteral("Each distinct value"), int(MacroLoopMode::distinctRow));
    mode_->setCurrentIndex(mode_->findData(int(group.loopMode)));
    form->addRow(QStringLiteral("Loop mode"), mode_);
    column_ = new QComboBox;
    column_->setObjectName(QStringLiteral("loopField"));
    column_->addItem(QString());
    column_->addItems(request.columns);
    // A stored field the upstream task no longer offers starts empty.
    column_->setCurrentIndex(std::max(0, int(column_->findText(group.sourceColumn.trimmed()))));
    form->addRow(QStringLiteral("Loop field"), column_);
    driver_ = new QLineEdit(request.driverTable.value_or(group.driverTable));
    driver_->setObjectName(QStringLiteral("driverTable"));
    driver_->setPlaceholderText(QStringLiteral("The upstream task's table"));
    form->addRow(QStringLiteral("Driver table"), driver_);
    layout->addLayout(form);
    auto *hint = new QLabel(QStringLiteral("Each round sets vGroupField to the loop field's value and vGroupLoopOrd to "
                                           "the round's number."));
    hint->setWordWrap(true);
    ThemeHelper::useSecondaryText(hint);
    layout->addWidget(hint);
    if (!request.appendTargets.isEmpty()) {
        auto *heading = new QLabel(QStringLiteral("Clear these append tables before the first round:"));
        heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
        layout->addWidget(heading);
        for (const FlowGroupAppendClearTarget &target : request.appendTargets) {
            auto *box = new QCheckBox(target.tableName + QStringLiteral("  (") + target.taskName + QLatin1Char(')'));
            // The group's listed tables that are still offered, and the offered ones it does not list yet:
            // every offered table starts ticked.
            box->setChecked(true);
            layout->addWidget(box);
            clearBoxes_.append({box, target.tableName});
        }
    }
    QPushButton *action = nullptr;
    layout->addLayout(cancelAndActionRow(this, request.isNew ? QStringLiteral("Create Loop") : QStringLiteral("Save"),
                                         QStringLiteral("saveLoop"), true, &action));
    connect(action, &QPushButton::clicked, this, &FlowGroupSettingsDialog::save);
    connect(mode_, &QComboBox::currentIndexChanged, this, &FlowGroupSettingsDialog::updateEnabled);
    updateEnabled();
}

void FlowGroupSettingsDialog::updateEnabled() {
    const bool looping = MacroLoopMode(mode_->currentData().toInt()) != MacroLoopMode::none;
    column_->setEnabled(looping);
    driver_->setEnabled(looping);
    for (const auto &[box, table] : clearBoxes_)
        box->setEnabled(looping);
}

void FlowGroupSettingsDialog::save() {
    const auto refuse = [this](const QString &text) { Notice::show(this, text, ThemeHelper::getWarningColor(), 4000); };
    const MacroLoopMode mode = MacroLoopMode(mode_->currentData().toInt());
    const QString name = name_->text().trimmed();
    if (name.isEmpty())
        return refuse(QStringLiteral("Enter a loop name."));
    if (mode != MacroLoopMode::none && column_->currentText().trimmed().isEmpty())
        return refuse(QStringLiteral("Select the upstream field to loop on."));
    if (mode != MacroLoopMode::none && driver_->text().trimmed().isEmpty())
        return refuse(QStringLiteral("Connect an upstream task before enabling a loop."));
    FlowGroupConfig group = request_.group;
    group.name = name;
    group.loopMode = mode;
    group.sourceColumn = mode == MacroLoopMode::none ? QString() : column_->currentText().trimmed();
    group.driverTable = mode == MacroLoopMode::none ? QString() : driver_->text().trimmed();
    group.clearAppendTables.clear();
    if (mode != MacroLoopMode::none)
        for (const auto &[box, table] : clearBoxes_)
            if (box->isChecked())
                group.clearAppendTables.append(table);
    result_ = group;
    accept();
}

std::optional<FlowGroupConfig> FlowGroupSettingsDialog::ask(QWidget *parent, const FlowGroupSettingsRequest &request) {
    FlowGroupSettingsDialog dialog(request, parent);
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
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace kto
