/*
 * Edits a loop's name, mode, driving column and the append tables to clear, and returns a config
 * when the user saves. The widgets write each edit straight into model_, which also supplies the
 * texts, decides which sections are visible and checks the input on save. Changing the mode throws
 * the lower section away and builds it again from the model, so edits survive the switch.
 * trySave() either shows the model's notice and stays open or stores the result and accepts.
 */
#include "builder/flow_group_settings_dialog.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *greyNote(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(TextRole::bodySmall));
    label->setStyleSheet(QStringLiteral("color:%1;").arg(ThemeHelper::getSecondaryTextColor().name()));
    return label;
}

QLabel *boldHeading(const QString &text) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The index here is also the button id and the position in the constructor's labels, so all three
// must keep the same order: id 2 is "Distinct" and distinctRow.
constexpr MacroLoopMode kModes[] = {MacroLoopMode::none, MacroLoopMode::everyRow, MacroLoopMode::distinctRow};

} // namespace

FlowGroupSettingsDialog::FlowGroupSettingsDialog(const FlowGroupDialogInputs &inputs, QWidget *parent)
    : QDialog(parent), model_(inputs) {
    setObjectName(QStringLiteral("flowGroupSettingsDialog"));
    setWindowTitle(model_.title());
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    auto *title = new QLabel(model_.title());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    outer->addWidget(title);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setFixedWidth(440);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 12, 0);
    auto *nameLabel = new QLabel(QStringLiteral("Loop name"));
    name_ = new QLineEdit(model_.name);
    name_->setObjectName(QStringLiteral("loopName"));
    nameLabel->setBuddy(name_);
    column->addWidget(nameLabel);
    column->addWidget(name_);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString &text) { model_.name = text; });
    column->addSpacing(10);
    column->addWidget(boldHeading(QStringLiteral("Loop")));

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    modes_ = new QButtonGroup(this);
    modes_->setExclusive(true);
    const QStringList labels{QStringLiteral("None"), QStringLiteral("Every row"), QStringLiteral("Distinct")};
    for (int i = 0; i < 3; ++i) {
        auto *segment = new QPushButton(labels.at(i));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setProperty("outlined", true);
        segment->setObjectName(QStringLiteral("loopMode_") + labels.at(i));
        segment->setStyleSheet(QStringLiteral("QPushButton:checked{background:%1;color:%2;}")
                                   .arg(ThemeHelper::getPrimaryColor().name(), ThemeHelper::getOnPrimaryColor().name()));
        // Preselects the segment of the stored mode. This does not emit idClicked, so the
        // constructor calls rebuildLoopSection() itself further down.
        segment->setChecked(kModes[i] == model_.loopMode);
        modes_->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    column->addLayout(segments);
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.loopMode = kModes[id];
        rebuildLoopSection();
    });
    // A fixed place for the section that gets replaced. It sits above the stretch, so each new
    // section appears right below the mode buttons.
    loopHost_ = new QVBoxLayout;
    column->addLayout(loopHost_);
    column->addStretch(1);
    scroll->setWidget(content);
    // The scrolled content sits on the dialog's own background.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() switches this on for the content, so it has to be switched off afterwards.
    content->setAutoFillBackground(false);
    scroll->setMinimumWidth(460);
    scroll->setMinimumHeight(470);
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(model_.saveLabel());
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    outer->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &FlowGroupSettingsDialog::trySave);
    rebuildLoopSection();
    // A new loop starts with its suggested name selected, so typing replaces it at once.
    if (inputs.isNew) {
        name_->setFocus();
        name_->selectAll();
    }
}

// Goes from mode to button through the index in kModes; a mode that is not listed there gives
// null.
QPushButton *FlowGroupSettingsDialog::modeButton(MacroLoopMode mode) const {
    for (int i = 0; i < 3; ++i)
        if (kModes[i] == mode)
            return qobject_cast<QPushButton *>(modes_->button(i));
    return nullptr;
}

// Replaces everything below the mode buttons with widgets made from the current model. Needs
// loopHost_ to exist. When the model shows no loop section, an empty widget is left in place,
// column_ stays null and switches_ stays empty.
void FlowGroupSettingsDialog::rebuildLoopSection() {
    // The old section is destroyed only when control is back in the event loop, so the pointers
    // into it are reset right away.
    if (loopSection_)
        loopSection_->deleteLater();
    column_ = nullptr;
    switches_.clear();
    loopSection_ = new QWidget;
    auto *column = new QVBoxLayout(loopSection_);
    column->setContentsMargins(0, 8, 0, 0);
    loopHost_->addWidget(loopSection_);
    if (!model_.showsLoopSection())
        return;
    column->addWidget(greyNote(model_.loopNote()));
    // A missing or blank table name counts as none, and the line is left out.
    const QString driver = model_.inputs().driverTable.value_or(QString()).trimmed();
    if (!driver.isEmpty())
        column->addWidget(new QLabel(QStringLiteral("Upstream table: ") + driver));
    auto *fieldLabel = new QLabel(model_.fieldLabel());
    column_ = new QComboBox;
    column_->setObjectName(QStringLiteral("loopField"));
    fieldLabel->setBuddy(column_);
    column_->addItems(model_.inputs().driverColumns);
    // Filling the box selects its first entry, so the stored column is set explicitly. With
    // columns id and region, a stored "region" gives index 1; a name that is not in the list gives
    // -1, and the box shows no choice instead of a wrong one.
    column_->setCurrentIndex(model_.inputs().driverColumns.indexOf(model_.sourceColumn));
    column_->setEnabled(!model_.inputs().driverColumns.isEmpty());
    column->addWidget(fieldLabel);
    column->addWidget(column_);
    auto *formula = greyNote(model_.formulaNote());
    column->addWidget(formula);
    // Connected after the box is filled, otherwise that automatic first selection would overwrite
    // the model's column. The captured note belongs to the same section as the box, so both go
    // away together.
    connect(column_, &QComboBox::currentTextChanged, this, [this, formula](const QString &text) {
        model_.sourceColumn = text;
        formula->setText(model_.formulaNote());
    });
    if (!model_.showsClearSection())
        return;
    column->addSpacing(10);
    column->addWidget(boldHeading(QStringLiteral("Clear append tables")));
    column->addWidget(greyNote(QStringLiteral("Before the first loop iteration, drop selected Extract Append output tables "
                                              "so the run starts empty.")));
    for (const FlowGroupAppendClearTarget &target : model_.inputs().appendTargets) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(new QLabel(target.tableName));
        texts->addWidget(greyNote(QStringLiteral("From ") + target.taskName));
        line->addLayout(texts, 1);
        auto *toggle = new QCheckBox;
        toggle->setAccessibleName(target.tableName);
        // Set before the connection below, so showing the stored state does not write back to the
        // model.
        toggle->setChecked(model_.clearAppendSelected.contains(target.tableName));
        // The table name is captured by value because the handler runs long after the loop
        // variable is gone.
        connect(toggle, &QCheckBox::toggled, this, [this, table = target.tableName](bool on) {
            if (on)
                model_.clearAppendSelected.insert(table);
            else
                model_.clearAppendSelected.remove(table);
        });
        line->addWidget(toggle);
        switches_ << toggle;
        column->addWidget(row);
    }
}

void FlowGroupSettingsDialog::trySave() {
    // The outcome holds either a text to show or a finished config. On a text the dialog stays
    // open with all edits kept, so the user can correct them and save again.
    const auto outcome = model_.save();
    if (const auto *notice = std::get_if<QString>(&outcome)) {
        Notice::show(this, *notice, ThemeHelper::getWarningColor());
        return;
    }
    // Stored before accept(), since the caller reads the config as soon as exec() returns.
    result_ = std::get<FlowGroupConfig>(outcome);
    accept();
}

std::optional<FlowGroupConfig> showFlowGroupSettingsDialog(QWidget *context, const FlowGroupDialogInputs &inputs) {
    FlowGroupSettingsDialog dialog(inputs, context);
    // Cancel, Escape and closing the window all end here with no config.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.savedConfig();
}

} // namespace kto
