/*
 * Builds the pieces of the help dialogs: text styles taken from the current theme, selectable
 * word-wrapped labels, and a column wrapper that appends them to a layout. The style functions all
 * go through one helper, and the column's methods make their labels through another, so font,
 * colour and selection behave alike everywhere. Plain text and rich text are kept apart: only the
 * bullet with a bold lead is rendered as HTML, and it escapes its input first. The task section at
 * the end uses the same column twice, once for the dialog and once nested inside each task's row.
 */
#include "help/help_text_styles.h"

#include "help/task_help_content.h"
#include "model/task/task_type_info.h"
#include "theme/app_theme.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kto {

namespace {

QColor helpTextColor() { return AppTheme::current().scheme.onSurface; }

// The colour is looked up at each call, so a style built after a theme change gets the new colour,
// while labels already made keep the old one in their style sheet.
HelpTextStyle style(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return {font, helpTextColor()};
}

// Leaves the text format at QLabel's automatic detection, so each caller sets plain or rich text
// itself afterwards.
QLabel *styled(const QString &text, const HelpTextStyle &style) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(style.font);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(cssColor(style.color)));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The task type's icon in white on a rounded square of its colour.
QLabel *taskHelpIcon(const QString &taskName) {
    const TaskTypeStyle &type = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(taskName));
    QPixmap tile(32, 32);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // fromRgba keeps the alpha part of the value, which QColor's plain QRgb constructor would
    // ignore.
    painter.setBrush(QColor::fromRgba(type.color));
    painter.drawRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
    // The offset of 6 centres the 20 pixel icon in the 32 pixel tile: (32 - 20) / 2 = 6.
    painter.drawPixmap(6, 6, MaterialIcons::pixmap(type.icon.name, 20, Qt::white, type.icon.mirrored));
    painter.end();
    auto *icon = new QLabel;
    icon->setPixmap(tile);
    icon->setFixedSize(32, 32);
    return icon;
}

} // namespace

HelpTextStyle helpBodyStyle() { return style(14, QFont::Normal); }
HelpTextStyle helpSectionTitleStyle() { return style(16, QFont::Bold); }
HelpTextStyle helpSubSectionTitleStyle() { return style(14, QFont::DemiBold); }
HelpTextStyle helpBoldInlineStyle() { return style(14, QFont::Bold); }

// Both parts are escaped because the label is rich text: a body such as "a < b" would otherwise be
// read as markup. Only the <b> tags added here take effect.
QLabel *helpBulletLine(const QString &body, const QString &boldLead) {
    QLabel *label =
        styled(QStringLiteral("\u2022 <b>") + boldLead.toHtmlEscaped() + QStringLiteral("</b>") + body.toHtmlEscaped(),
               helpBodyStyle());
    label->setTextFormat(Qt::RichText);
    label->setContentsMargins(0, 0, 0, 4);
    return label;
}

QLabel *HelpColumn::text(const QString &text, const HelpTextStyle &style) {
    QLabel *label = styled(text, style);
    // Forces plain text so that help wording containing tags or angle brackets appears literally.
    label->setTextFormat(Qt::PlainText);
    layout_->addWidget(label);
    return label;
}

QLabel *HelpColumn::italic(const QString &value, int pixelSize) {
    HelpTextStyle style = helpBodyStyle();
    style.font.setItalic(true);
    style.font.setPixelSize(pixelSize);
    return text(value, style);
}

// A pixelSize of 0 keeps the style's own 16 pixels; any other value replaces it. The object name
// marks the label as a section heading, and buildTaskHelpSection sets the same name on its own
// heading.
QLabel *HelpColumn::section(const QString &title, int spaceBefore, int pixelSize) {
    space(spaceBefore);
    HelpTextStyle style = helpSectionTitleStyle();
    if (pixelSize)
        style.font.setPixelSize(pixelSize);
    QLabel *label = text(title, style);
    label->setObjectName(QStringLiteral("helpSection"));
    space(6);
    return label;
}

QLabel *HelpColumn::subSection(const QString &title, int pixelSize) {
    space(8);
    HelpTextStyle style = helpSubSectionTitleStyle();
    if (pixelSize)
        style.font.setPixelSize(pixelSize);
    QLabel *label = text(title, style);
    space(4);
    return label;
}

// Bypasses text(), which would force plain text and show the <b> tags literally.
void HelpColumn::bullet(const QString &boldLead, const QString &body) {
    layout_->addWidget(helpBulletLine(body, boldLead));
}

void HelpColumn::bullets(const QStringList &lines) {
    for (const QString &line : lines)
        text(QStringLiteral("\u2022 ") + line)->setContentsMargins(0, 0, 0, 4);
}

// Zero or negative values add nothing, so section(title, 0) starts without a gap.
void HelpColumn::space(int pixels) {
    if (pixels > 0)
        layout_->addSpacing(pixels);
}

void buildTaskHelpSection(HelpColumn &column, AppMode mode) {
    QLabel *heading = column.text(QStringLiteral("Tasks"), helpSectionTitleStyle());
    heading->setObjectName(QStringLiteral("helpSection"));
    column.space(6);
    column.text(QStringLiteral(
        "The task ribbon above the workspace lists task types in the order below. Drag a task onto the flow "
        "canvas, connect it to upstream tables, then double-click (or right-click \u2192 Edit Task) to "
        "configure it."));
    column.space(12);
    for (const QString &name : ribbonTaskOrderVisible(mode)) {
        const std::optional<TaskHelpEntry> entry = taskHelpEntry(name);
        // A task type in the ribbon without a help entry is left out, with neither a row nor a
        // gap.
        if (!entry)
            continue;
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("taskHelpRow"));
        row->setProperty("taskName", name);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(taskHelpIcon(name), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        // The labels go into a layout that has no widget yet; they get the row as their parent
        // when addLayout attaches it below.
        HelpColumn inner(texts);
        HelpTextStyle title = helpBoldInlineStyle();
        title.font.setPixelSize(15);
        inner.text(entry->taskName, title);
        inner.text(taskHelpModeText(*entry, mode));
        inner.italic(QStringLiteral("Example: ") + entry->exampleText);
        rowLayout->addLayout(texts, 1);
        column.layout()->addWidget(row);
        column.space(12);
    }
}

} // namespace kto
