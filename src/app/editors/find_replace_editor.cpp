/*
 * Builds the settings page for a find-and-replace task and opens it in a dialog. The page is drawn
 * from the model's configuration, and each control writes its choice straight back to the model.
 * Choices that alter what else is on the page go through a shared handler that announces the
 * change and queues a full redraw, while the plain check boxes only announce it. Because a redraw
 * discards the widgets, anything that must outlast it is kept in the model or in the editor's own
 * members.
 */
#include "editors/find_replace_editor.h"

#include "builder/builder_controller.h"
#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

// The two colours tell the inputs apart: a control takes the colour of the input its column names
// come from, so "Find value" is drawn in the R colour although it belongs to the search.
const QColor kFind(0x1E, 0x88, 0xE5);
const QColor kReplace(0x43, 0xA0, 0x47);

QLabel *colored(const QString &text, const QColor &color, bool bold = true) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

} // namespace

// The outer layout has to exist before the first rebuild, which puts the page body into it. The
// body pointer starts as null, so that first pass has nothing to remove.
FindReplaceEditor::FindReplaceEditor(FindReplaceEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("findReplaceEditor"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Runs inside a signal of a widget that the rebuild will discard, so the rebuild waits for the
// next turn of the event loop. Listeners of changed() therefore run while the old controls are
// still in place, but the model already holds the new value. With the editor as the timer's
// context, a pending rebuild is dropped if the editor is destroyed first.
void FindReplaceEditor::changedByUser() {
    QTimer::singleShot(0, this, [this] { rebuild(); });
    emit changed();
}

void FindReplaceEditor::rebuild() {
    // Deletion is deferred, so the old body lives on for a moment after this call; hiding it and
    // taking it out of the layout keeps it from showing beside its replacement.
    if (body_) {
        body_->hide();
        column_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = new QWidget;
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column_->addWidget(body_);
    // Without both inputs there are no two sets of columns to offer, so the page ends at this
    // message and no control is created.
    if (!model_.hasTwoInputs()) {
        auto *text = new QLabel(QStringLiteral("Connect two inputs before configuring:\n• F (first) — main table to "
                                               "search/update\n• R (second) — lookup / replace table\n\nClose this "
                                               "dialog, connect both tables, then open the editor again."));
        text->setObjectName(QStringLiteral("findReplaceConnectTwo"));
        column->addWidget(text);
        return;
    }
    // Used only while the page is being built. The handlers connected below outlive this call, so
    // they go through model_ instead.
    const FindReplaceConfig &cfg = model_.config();
    auto *labels = new QHBoxLayout;
    labels->addWidget(colored(QStringLiteral("F (Find): ") + model_.findTaskLabel(), kFind), 1);
    labels->addWidget(colored(QStringLiteral("R (Replace): ") + model_.replaceTaskLabel(), kReplace), 1);
    column->addLayout(labels);
    const auto dropdown = [this](const QString &name, const QString &label, const QColor &color,
                                 const QStringList &names, const QString &current,
                                 const std::function<void(const QString &)> &apply) {
        auto *box = new QWidget;
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(colored(label, color, false));
        auto *combo = new QComboBox;
        combo->setObjectName(name);
        combo->addItems(names);
        // A stored name that is not among the columns gives index -1, which leaves the box blank
        // rather than showing a column that was not chosen.
        combo->setCurrentIndex(names.indexOf(current));
        // activated fires only when the user picks an entry, so setting the index above does not
        // count as a change or start another rebuild.
        connect(combo, &QComboBox::activated, this, [this, combo, apply] {
            apply(combo->currentText());
            changedByUser();
        });
        inner->addWidget(combo);
        return box;
    };
    auto *lists = new QHBoxLayout;
    lists->addWidget(dropdown(QStringLiteral("findWithinField"), QStringLiteral("Find within field"), kFind,
                              model_.findFieldNames(), cfg.findWithinField(),
                              [this](const QString &name) { model_.chooseFindWithin(name); }),
                     1);
    lists->addWidget(dropdown(QStringLiteral("findValueField"), QStringLiteral("Find value"), kReplace,
                              model_.replaceFieldNames(), cfg.findValueField(),
                              [this](const QString &name) { model_.chooseFindValue(name); }),
                     1);
    column->addLayout(lists);

    auto *columns = new QHBoxLayout;
    auto *find = new QVBoxLayout;
    find->addWidget(colored(QStringLiteral("Find"), kFind));
    find->addWidget(new QLabel(QStringLiteral("Match: ") + FindReplaceEditorModel::findModeLabel(cfg.findMode())));
    auto *toggle = new QPushButton(QStringLiteral("Advanced match options"));
    toggle->setObjectName(QStringLiteral("findReplaceAdvancedToggle"));
    toggle->setProperty("flat", true);
    toggle->setCheckable(true);
    // The open state comes from a member because choosing a search location rebuilds the page;
    // without it the panel would fold up after each such choice.
    toggle->setChecked(advancedOpen_);
    find->addWidget(toggle);
    auto *advanced = new QWidget;
    advanced->setVisible(advancedOpen_);
    auto *options = new QVBoxLayout(advanced);
    options->addWidget(new QLabel(QStringLiteral("Search location")));
    for (const FindReplaceFindMode mode :
         {FindReplaceFindMode::entire, FindReplaceFindMode::beginning, FindReplaceFindMode::anyPart}) {
        auto *radio = new QRadioButton(FindReplaceEditorModel::findModeLabel(mode));
        radio->setObjectName(QStringLiteral("findMode_") + encodeFindMode(mode));
        // These buttons exclude one another because they share the panel as parent. The two
        // replace mode buttons sit directly on the body, so the two groups do not disturb each
        // other.
        radio->setChecked(cfg.findMode() == mode);
        connect(radio, &QRadioButton::clicked, this, [this, mode] {
            model_.chooseFindMode(mode);
            changedByUser();
        });
        options->addWidget(radio);
    }
    if (cfg.findMode() == FindReplaceFindMode::anyPart)
        options->addWidget(colored(QStringLiteral("Substring match can be slow on large tables."),
                                   ThemeHelper::getWarningColor(), false));
    const auto check = [&](const QString &name, const QString &text, bool value,
                           const std::function<void(bool)> &apply) {
        auto *box = new QCheckBox(text);
        box->setObjectName(name);
        // Set before the connection is made: toggled also fires on changes made by code, so a
        // ticked option would otherwise report a change on every rebuild.
        box->setChecked(value);
        connect(box, &QCheckBox::toggled, this, [this, apply](bool on) {
            apply(on);
            emit changed();
        });
        options->addWidget(box);
    };
    check(QStringLiteral("findCaseInsensitive"), QStringLiteral("Case insensitive"), cfg.caseInsensitive(),
          [this](bool on) { model_.setCaseInsensitive(on); });
    check(QStringLiteral("findWholeWord"), QStringLiteral("Match whole word only"), cfg.matchWholeWord(),
          [this](bool on) { model_.setMatchWholeWord(on); });
    if (model_.offersReplaceMultiple())
        check(QStringLiteral("findReplaceMultiple"), QStringLiteral("Replace multiple found items"),
              cfg.replaceMultipleFound(), [this](bool on) { model_.setReplaceMultiple(on); });
    find->addWidget(advanced);
    // Folding the panel is view state, not configuration, so it neither emits changed() nor
    // rebuilds.
    connect(toggle, &QPushButton::toggled, this, [this, advanced](bool on) {
        advancedOpen_ = on;
        advanced->setVisible(on);
    });
    find->addStretch();
    columns->addLayout(find, 1);

    auto *replace = new QVBoxLayout;
    replace->addWidget(colored(QStringLiteral("Replace"), kReplace));
    auto *replaceText = new QRadioButton(QStringLiteral("Replace text with value from column"));
    replaceText->setObjectName(QStringLiteral("replaceModeText"));
    replaceText->setChecked(cfg.replaceMode() == FindReplaceReplaceMode::replaceText);
    connect(replaceText, &QRadioButton::clicked, this, [this] {
        model_.chooseReplaceMode(FindReplaceReplaceMode::replaceText);
        changedByUser();
    });
    replace->addWidget(replaceText);
    // Only the chosen mode shows its target controls, which is why switching mode has to rebuild
    // the page.
    if (cfg.replaceMode() == FindReplaceReplaceMode::replaceText)
        replace->addWidget(dropdown(QStringLiteral("replaceWithField"), QStringLiteral("Replace with (R column)"),
                                    kReplace, model_.replaceFieldNames(), cfg.replaceWithField(),
                                    [this](const QString &name) { model_.chooseReplaceWith(name); }));
    auto *append = new QRadioButton(QStringLiteral("Append field(s) to row"));
    append->setObjectName(QStringLiteral("replaceModeAppend"));
    append->setChecked(cfg.replaceMode() == FindReplaceReplaceMode::append);
    connect(append, &QRadioButton::clicked, this, [this] {
        model_.chooseReplaceMode(FindReplaceReplaceMode::append);
        changedByUser();
    });
    replace->addWidget(append);
    if (cfg.replaceMode() == FindReplaceReplaceMode::append) {
        auto *hint = new QLabel(QStringLiteral("Select R columns to append when a match is found."));
        ThemeHelper::useSecondaryText(hint);
        replace->addWidget(hint);
        auto *chips = new QHBoxLayout;
        for (const QString &name : model_.replaceFieldNames()) {
            auto *chip = new QPushButton(name);
            chip->setObjectName(QStringLiteral("appendChip_") + name);
            chip->setCheckable(true);
            chip->setChecked(cfg.appendFields().contains(name));
            // The handler flips the name in the model rather than passing the button's state; the
            // rebuild then sets each chip again from the stored list.
            connect(chip, &QPushButton::clicked, this, [this, name] {
                model_.toggleAppendField(name);
                changedByUser();
            });
            chips->addWidget(chip);
        }
        chips->addStretch();
        replace->addLayout(chips);
    }
    replace->addStretch();
    columns->addLayout(replace, 1);
    column->addLayout(columns);
    // Evaluated once per rebuild, so the hint comes and goes as the column and mode choices
    // complete the configuration.
    if (!cfg.isComplete())
        column->addWidget(colored(QStringLiteral("Select Find within, Find value, and a replace/append target."),
                                  ThemeHelper::getWarningColor(), false));
    column->addStretch();
}

void showFindReplaceEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view = new FindReplaceEditor(FindReplaceEditorModel(*task, session.controller().flow().tasks));
    const QWidget *window = session.page() ? session.page()->window() : nullptr;
    // Turns a target height of 500 pixels into a share of the window: a height of 1000 gives 0.5,
    // and 400 would give 1.25 and is capped at 1.0. With no page, or a window without height, 800
    // is assumed, giving 0.625. This also keeps the division from meeting zero.
    const int height = window && window->height() > 0 ? window->height() : 800;
    runTaskEditorDialog(session, view,
                        {.maxWidth = 1000, .heightFraction = std::min(1.0, 500.0 / height), .gap = 8, .scroll = true},
                        QStringLiteral("findReplaceEditorDialog"));
}

} // namespace kto
