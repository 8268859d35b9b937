/*
 * Turns one log entry into the cells of one table row. CommandLogEntryView supplies the entry's
 * fields and state, and the ink colour and small font worked out first are shared by the cells
 * that follow. Plain values become table items, while the edit button, the SQL preview and the
 * status are widgets laid over their cells; the table takes ownership of both kinds.
 * narrowestStatusWidth repeats the font size, margins and icon size of the status cell, so a
 * change to one must be made in the other.
 */
#include "runner/command_log_row_cells.h"

#include "runner/command_log_format.h"
#include "runner/sql_command_log_preview.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

namespace kto {

QLabel *CommandLogRowCells::iconLabel(const QString &name, int size, const QColor &color) {
    auto *label = new QLabel;
    label->setPixmap(MaterialIcons::pixmap(name, size, color));
    label->setFixedSize(size, size);
    return label;
}

// The row must already exist in the table. Filling it again replaces its former items and widgets.
void CommandLogRowCells::fill(QTableWidget &table, int row, const ResultRow &entry, const QSet<QString> &selection,
                              QObject *context, const std::function<void(const QString &command)> &editRun) {
    const CommandLogEntryView view = CommandLogEntryView::of(entry);
    const QColor ink = view.isError ? ThemeHelper::getErrorColor() : ThemeHelper::getPrimaryTextColor();
    QFont small = table.font();
    small.setPixelSize(11);

    auto *select = new QTableWidgetItem;
    // The cell shows no text, so the entry's id travels with the item as data.
    select->setData(Qt::UserRole, view.idText);
    if (view.idText.isEmpty()) {
        select->setFlags(Qt::ItemIsUserCheckable); // shown, not enabled
    } else {
        select->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    // A table item draws its check box only once a check state is set, so the unchecked state has
    // to be set as well.
    select->setCheckState(selection.contains(view.idText) ? Qt::Checked : Qt::Unchecked);
    table.setItem(row, colSelect, select);

    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("logEditRun"));
    edit->setIcon(MaterialIcons::icon(QStringLiteral("edit"), ThemeHelper::getPrimaryColor()));
    edit->setIconSize(QSize(18, 18));
    edit->setToolTip(QStringLiteral("Edit/Run this SQL entry"));
    edit->setAutoRaise(true);
    // A command of blanks counts as empty and leaves nothing to edit or run.
    edit->setEnabled(!view.command.trimmed().isEmpty());
    // The handler copies the command and the callback, as both the view and the parameter may be
    // gone when the button is clicked. With context as receiver, the connection ends when that
    // object is destroyed.
    QObject::connect(edit, &QToolButton::clicked, context, [editRun, command = view.command] { editRun(command); });
    // A cell widget is stretched over its whole cell, so a plain widget takes that role and its
    // layout keeps the button small, at the top centre.
    auto *editCell = new QWidget;
    auto *editLayout = new QHBoxLayout(editCell);
    editLayout->setContentsMargins(0, 4, 0, 0);
    editLayout->addWidget(edit, 0, Qt::AlignHCenter | Qt::AlignTop);
    table.setCellWidget(row, colEdit, editCell);

    // Makes a text cell that can be neither edited nor selected, and returns its item so that the
    // caller can attach data.
    const auto textItem = [&](const QString &text, int column) {
        auto *item = new QTableWidgetItem(text);
        item->setFont(small);
        item->setForeground(ink);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        item->setFlags(Qt::ItemIsEnabled);
        table.setItem(row, column, item);
        return item;
    };
    textItem(formatLogTimestamp(view.timestamp), colTime);
    textItem(view.source.isEmpty() ? QStringLiteral("unknown") : view.source, colSource);
    textItem(formatLogDuration(view.durationMs), colDuration);

    // The text stays empty because the preview widget set next covers this cell; the full command
    // is kept as data.
    textItem(QString(), colSql)->setData(Qt::UserRole, view.command); // carries the row's tint
    table.setCellWidget(row, colSql, new SqlCommandLogPreview(view.command, view.isError, view.isComment));

    // Icon and text at the top of the cell, as the other columns' texts are.
    auto *statusCell = new QWidget;
    auto *statusLayout = new QHBoxLayout(statusCell);
    statusLayout->setContentsMargins(4, 5, 4, 2);
    statusLayout->setSpacing(6);
    // An error takes precedence over the state in the icon, the colour and the tooltip alike. What
    // matches none of the four gets the check mark and no tooltip.
    const bool error = view.isError;
    const bool interrupted = view.state == CommandLogEntryView::State::interrupted;
    const bool rolledBack = view.state == CommandLogEntryView::State::rolledBack;
    const bool pending = view.state == CommandLogEntryView::State::pending;
    const QString icon = error         ? QStringLiteral("error")
                         : interrupted ? QStringLiteral("warning")
                         : rolledBack  ? QStringLiteral("undo")
                         : pending     ? QStringLiteral("hourglass_empty")
                                       : QStringLiteral("check_circle");
    const QColor iconColor = error                       ? ThemeHelper::getErrorColor()
                             : interrupted || rolledBack ? ThemeHelper::getWarningColor()
                             : pending                   ? ThemeHelper::getSecondaryTextColor()
                                                         : ThemeHelper::getPrimaryColor();
    statusLayout->addWidget(iconLabel(icon, error ? 16 : 18, iconColor), 0, Qt::AlignTop);
    auto *statusText = new QLabel(logStatusText(view));
    statusText->setObjectName(QStringLiteral("logStatusText"));
    // QLabel would otherwise guess the format, and a status text with tags in it could be rendered
    // as markup.
    statusText->setTextFormat(Qt::PlainText);
    statusText->setWordWrap(true);
    statusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont statusFont = small;
    statusFont.setBold(error || interrupted || rolledBack);
    statusText->setFont(statusFont);
    // With a line spacing of 14 pixels this gives 30.
    statusText->setMaximumHeight(QFontMetrics(statusFont).lineSpacing() * 2 + 2); // at most two lines
    // Only an error colours the text. Interrupted and rolled back entries keep the normal ink and
    // stand out by bold type and the icon's colour.
    statusText->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ink)));
    statusLayout->addWidget(statusText, 1, Qt::AlignTop);
    // The pre tag keeps the line breaks and spacing of the error text, and makes the tooltip rich
    // text, so the content is escaped to show characters such as "<" literally.
    if (error)
        statusCell->setToolTip(QStringLiteral("<pre>") + buildLogErrorTooltip(entry).toHtmlEscaped() +
                               QStringLiteral("</pre>"));
    else if (interrupted || rolledBack)
        statusCell->setToolTip(view.errorMessage);
    else if (pending)
        statusCell->setToolTip(QStringLiteral("The statement has not finished yet."));
    table.setCellWidget(row, colStatus, statusCell);
}

// The least width at which the longer of the two labels fits on one line. It measures in bold
// because both states are shown in bold, and bold text runs wider.
int CommandLogRowCells::narrowestStatusWidth(const QFont &tableFont) {
    QFont bold = tableFont;
    bold.setPixelSize(11);
    bold.setBold(true);
    // The cell's margins (4 and 4), the icon (18) and the gap after it (6), and room for the cell's frame.
    const QFontMetrics metrics(bold);
    const int text = std::max(metrics.horizontalAdvance(QStringLiteral("Interrupted")),
                              metrics.horizontalAdvance(QStringLiteral("Rolled back")));
    // The fixed parts add up to 44, so a label 60 pixels wide needs 104.
    return text + 4 + 4 + 18 + 6 + 12;
}

} // namespace kto
