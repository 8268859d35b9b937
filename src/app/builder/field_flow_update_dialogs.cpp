/*
 * Shows the user how a task's input fields would change and applies the change only after consent.
 * showUpdateFieldFlowDialog() looks the task up, computes a plan from it and the flow's tasks, and
 * hands the plan to one of two dialogs. The dialogs only display the plan and report accept or
 * reject; the controller makes the change afterwards, and the caller's callback runs if that
 * succeeds. The helpers at the top build the tinted boxes, headers and scroll areas both dialogs
 * are assembled from.
 */
#include "builder/field_flow_update_dialogs.h"

#include "builder/builder_controller.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// The accent of a section on its 10 % tint: the colour's dark shade, or a light one on a dark theme,
// where the dark shade would hardly stand out.
QColor darkShade(const QColor &color) {
    // Lightness runs from 0 to 255, so a surface below 128 counts as dark. The theme is read at
    // the time of the call, so a dialog that is already open keeps the shades it was built with.
    return AppTheme::current().scheme.surface.lightness() < 128 ? color.lighter(130) : color.darker(135);
}

// Works on a copy, so shared constants such as kGreen keep their full opacity.
QColor withAlpha(const QColor &color, double alpha) {
    QColor c = color;
    c.setAlphaF(alpha);
    return c;
}

// The style rule is tied to the object name, so the border and background apply to the frame and
// are not inherited by the labels inside it. Both colours are written with their alpha first, as
// #AARRGGBB; a background of 0.0 therefore gives #00RRGGBB, an outline with no fill.
QFrame *tintedBox(const QColor &color, double background, double border) {
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("tintedBox"));
    box->setStyleSheet(
        QStringLiteral("#tintedBox{background:%1;border:1px solid %2;border-radius:8px;}")
            .arg(withAlpha(color, background).name(QColor::HexArgb), withAlpha(color, border).name(QColor::HexArgb)));
    return box;
}

// The icon is drawn 6 larger than the point size of the text, so a 14 point section header gets a
// 20 pixel icon and a 12 point category header an 18 pixel one. The text takes the remaining
// width, which keeps the icon at the left.
QWidget *headerRow(const QString &icon, const QString &title, const QColor &accent, int pointSize) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new QLabel;
    glyph->setPixmap(MaterialIcons::pixmap(icon, pointSize + 6, accent));
    auto *text = new QLabel(title);
    QFont font = text->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    text->setFont(font);
    text->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(accent.name()));
    line->addWidget(glyph);
    line->addWidget(text, 1);
    return row;
}

// The icon is aligned to the top so that it stays beside the first line when the text wraps.
QWidget *infoBox(const QString &text) {
    auto *box = tintedBox(ThemeHelper::getSecondaryTextColor(), 0.10, 0.30);
    auto *line = new QHBoxLayout(box);
    auto *glyph = new QLabel;
    glyph->setPixmap(MaterialIcons::pixmap(QStringLiteral("info"), 20, ThemeHelper::getSecondaryTextColor()));
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("background:transparent;"));
    line->addWidget(glyph, 0, Qt::AlignTop);
    line->addWidget(label, 1);
    return box;
}

// One section of the one-input dialog: a dot, the name in bold and its type after it.
QWidget *fieldSection(const QString &title, const FieldList &fields, const QColor &color, const QString &icon) {
    const QColor accent = darkShade(color);
    auto *box = tintedBox(color, 0.10, 0.30);
    auto *column = new QVBoxLayout(box);
    column->addWidget(headerRow(icon, title, accent, 14));
    // The type after the name uses the accent at 70 % opacity, so it reads as secondary to the
    // bold name.
    QColor detail = accent;
    detail.setAlphaF(0.7);
    for (const AclField &field : fields) {
        // The label is rich text, so the name and type are escaped; a field called a<b would
        // otherwise be read as markup. The four values go in through a single arg() call, so a
        // name that itself contains %3 is not taken for a placeholder.
        auto *label = new QLabel(QStringLiteral("<span style='color:%1'>&#9679;</span>&nbsp;&nbsp;&nbsp;<b>%2</b>"
                                                "<span style='color:%3'>%4</span>")
                                     .arg(accent.name(), field.name().toHtmlEscaped(), detail.name(QColor::HexArgb),
                                          fieldFlowTypeText(field).toHtmlEscaped()));
        label->setStyleSheet(QStringLiteral("background:transparent;"));
        column->addWidget(label);
    }
    return box;
}

// Expects content that already has its layout, since a scroll area may not show a widget whose
// layout is added later. The content's background is switched off after setWidget(), because that
// call switches it on, and the tint of the surrounding box would then be covered.
QScrollArea *scrolling(QWidget *content) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// Plain RRGGBB values are enough here: this QColor constructor ignores the alpha bits and makes
// the colour opaque.
const QColor kGreen(0x43A047), kRed(0xE53935), kBlue(0x1E88E5), kOrange(0xFB8C00);

// With an empty list of lines the box is just its header, which is how the "No changes detected"
// message is made.
QWidget *joinCategory(const QString &label, const QStringList &lines, const QColor &color, const QString &icon) {
    auto *box = tintedBox(color, 0.08, 0.25);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(2);
    column->addWidget(headerRow(icon, label, darkShade(color), 12));
    for (const QString &line : lines) {
        auto *text = new QLabel(line);
        QFont font = text->font();
        font.setPointSize(11);
        text->setFont(font);
        text->setContentsMargins(16, 0, 0, 0);
        text->setStyleSheet(QStringLiteral("background:transparent;"));
        column->addWidget(text);
    }
    return box;
}

// One line per field in the given order, for example "• id (INTEGER)" for a field id of type
// INTEGER.
QStringList plainLines(const FieldList &fields) {
    QStringList lines;
    for (const AclField &field : fields)
        lines << QStringLiteral("• ") + field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')');
    return lines;
}

// Builds one side of the two-input dialog: a heading that stays in place above a scrolling list of
// categories. Empty categories are left out, and their colours are fixed by meaning, whereas the
// passed colour only marks the side.
QWidget *joinSection(const JoinFieldInputPlan &plan, const QColor &color) {
    // An empty source id means nothing is connected to this input, so the side shows an outlined
    // placeholder and the rest of the plan is not looked at.
    if (plan.sourceId.isEmpty()) {
        auto *box = tintedBox(ThemeHelper::getSecondaryTextColor(), 0.0, 0.5);
        auto *column = new QVBoxLayout(box);
        auto *text = new QLabel(QStringLiteral("No table connected"));
        QFont font = text->font();
        font.setItalic(true);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(
            QStringLiteral("color:%1;background:transparent;").arg(ThemeHelper::getSecondaryTextColor().name()));
        column->addWidget(text);
        return box;
    }
    auto *box = tintedBox(color, 0.05, 0.30);
    auto *column = new QVBoxLayout(box);
    auto *heading = new QLabel(plan.heading);
    QFont font = heading->font();
    font.setPointSize(14);
    font.setBold(true);
    heading->setFont(font);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(darkShade(color).name()));
    column->addWidget(heading);
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    if (!plan.unchanged.isEmpty())
        list->addWidget(joinCategory(QStringLiteral("No Change (%1)").arg(plan.unchanged.size()),
                                     plainLines(plan.unchanged), kGreen, QStringLiteral("check_circle")));
    // Each entry pairs the current field with the proposed one, and the order matters to the line
    // built from it. Two pairs give the header "Type Changed (2)" and two lines.
    if (!plan.typeChanged.isEmpty()) {
        QStringList lines;
        for (const auto &[current, proposed] : plan.typeChanged)
            lines << joinTypeChangedLine(current, proposed);
        list->addWidget(joinCategory(QStringLiteral("Type Changed (%1)").arg(plan.typeChanged.size()), lines, kOrange,
                                     QStringLiteral("edit")));
    }
    if (!plan.removed.isEmpty())
        list->addWidget(joinCategory(QStringLiteral("Removed (%1)").arg(plan.removed.size()), plainLines(plan.removed),
                                     kRed, QStringLiteral("remove_circle")));
    if (!plan.added.isEmpty())
        list->addWidget(joinCategory(QStringLiteral("Added (%1)").arg(plan.added.size()), plainLines(plan.added), kBlue,
                                     QStringLiteral("add_circle")));
    // This is a separate check and not an else branch, so the message is placed below any
    // categories already added.
    if (plan.noChangesDetected())
        list->addWidget(joinCategory(QStringLiteral("No changes detected"), {}, kGreen, QStringLiteral("check")));
    // Pushes the categories to the top when they do not fill the height.
    list->addStretch(1);
    column->addWidget(scrolling(content), 1);
    return box;
}

QPushButton *filledButton(const QString &text) {
    auto *button = new QPushButton(text);
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;}").arg(kBlue.name()));
    return button;
}

} // namespace

// Shows up to three sections, in the order matching, removed, added, followed by a hint that is
// there even when every section is empty. The body has a fixed size, so a long field list scrolls
// instead of making the window grow.
UpdateFieldFlowDialog::UpdateFieldFlowDialog(const FieldFlowUpdatePlan &plan, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("updateFieldFlowDialog"));
    setWindowTitle(QStringLiteral("Update Field Flow"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    auto *box = new QWidget;
    box->setFixedSize(700, 500);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *lead = new QLabel(QStringLiteral("Review the field changes below:"));
    QFont font = lead->font();
    font.setPointSize(16);
    font.setWeight(QFont::Medium);
    lead->setFont(font);
    column->addWidget(lead);
    column->addSpacing(20);
    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 8, 0);
    sections->setSpacing(16);
    // An empty list adds neither a section nor a title. With 3 matching, 0 removed and 1 added
    // field, sectionTitles_ ends up as "Matching Fields (3)" and "Fields Being Added (1)", the
    // same strings and order as on screen. The lambda runs only inside the constructor, so
    // capturing the local layout by reference is enough.
    const auto add = [&](const QString &name, const FieldList &fields, const QColor &color, const QString &icon) {
        if (fields.isEmpty())
            return;
        const QString heading = name + QStringLiteral(" (%1)").arg(fields.size());
        sectionTitles_ << heading;
        sections->addWidget(fieldSection(heading, fields, color, icon));
    };
    add(QStringLiteral("Matching Fields"), plan.matching, kGreen, QStringLiteral("check_circle"));
    add(QStringLiteral("Fields Being Removed"), plan.removed, kRed, QStringLiteral("remove_circle"));
    add(QStringLiteral("Fields Being Added"), plan.added, kBlue, QStringLiteral("add_circle"));
    sections->addWidget(
        infoBox(QStringLiteral("Click \"OK\" to update the input fields to match the proposed fields from "
                               "the source task.")));
    sections->addStretch(1);
    column->addWidget(scrolling(content), 1);
    layout->addWidget(box);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    // Push buttons in a dialog normally become the default when focused. Turning that off for
    // Cancel leaves the Enter key with OK.
    cancel_->setAutoDefault(false);
    ok_ = new QPushButton(QStringLiteral("OK"));
    ok_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

// Puts the plans of both inputs next to each other, the first in blue and the second in green. It
// only reports the choice through accept or reject and holds no copy of the plan.
JoinTableFieldUpdateDialog::JoinTableFieldUpdateDialog(const JoinFieldUpdatePlan &plan, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("joinTableFieldUpdateDialog"));
    setWindowTitle(QStringLiteral("Join Table Field Update Required"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *titleRow = new QHBoxLayout;
    auto *warning = new QLabel;
    warning->setPixmap(MaterialIcons::pixmap(QStringLiteral("warning"), 26, kOrange));
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    titleRow->addWidget(warning);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto *box = new QWidget;
    box->setFixedSize(800, 600);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *intro = new QLabel(plan.intro);
    QFont font = intro->font();
    font.setPointSize(16);
    font.setBold(true);
    intro->setFont(font);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto *sides = new QHBoxLayout;
    sides->setSpacing(16);
    // Equal stretch gives both sides half the width, and each one scrolls on its own, so a long
    // list on one side does not move the other.
    sides->addWidget(joinSection(plan.first, kBlue), 1);
    sides->addWidget(joinSection(plan.second, kGreen), 1);
    column->addLayout(sides, 1);
    column->addWidget(infoBox(QStringLiteral("Click \"Accept Changes\" to update the input fields for both tables, or "
                                             "\"Cancel\" to keep the current fields.")));
    layout->addWidget(box);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    accept_ = filledButton(QStringLiteral("Accept Changes"));
    accept_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept_, &QPushButton::clicked, this, &QDialog::accept);
}

void showUpdateFieldFlowDialog(QWidget *page, BuilderController &controller, const QString &taskId,
                               const std::function<void()> &onFieldsUpdated) {
    // An id that is not in the flow ends the call quietly: no dialog and no callback.
    const RaruzazizTask *task = controller.flow().task(taskId);
    if (!task)
        return;
    bool accepted = false;
    // The kind of task decides both the plan and the controller method, so the two must be changed
    // together in each branch.
    if (usesTwoInputFieldUpdate(*task)) {
        JoinTableFieldUpdateDialog dialog(
            joinFieldUpdatePlan(*task, controller.flow().tasks, controller.mode() == AppMode::Quindle), page);
        // The && order matters: the controller is called only once the dialog was accepted, and
        // its result decides whether the update counts as done. The task is passed by id, so the
        // pointer found above is not used after the dialog has run its event loop.
        accepted = dialog.exec() == QDialog::Accepted && controller.acceptJoinFieldUpdate(taskId);
    } else {
        UpdateFieldFlowDialog dialog(fieldFlowUpdatePlan(*task, controller.flow().tasks), page);
        accepted = dialog.exec() == QDialog::Accepted && controller.applyFieldFlowUpdate(taskId);
    }
    // Skipped after Cancel and after an update the controller turned down; an empty callback is
    // allowed.
    if (accepted && onFieldsUpdated)
        onFieldsUpdated();
}

std::function<void(QWidget *, const QString &, const std::function<void()> &)>
fieldFlowUpdateLauncher(BuilderController &controller) {
    // The returned function can outlive the controller. The QPointer turns null when the
    // controller is destroyed, and a later call then does nothing.
    QPointer<BuilderController> weak(&controller);
    return [weak](QWidget *page, const QString &taskId, const std::function<void()> &onFieldsUpdated) {
        if (weak)
            showUpdateFieldFlowDialog(page, *weak, taskId, onFieldsUpdated);
    };
}

} // namespace kto
