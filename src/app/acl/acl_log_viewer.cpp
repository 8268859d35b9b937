/*
 * Shows an ACL log as a foldable, tickable list and saves the ticked commands as a script. A
 * worker thread reads the entries and hands them to showEntries on the application's thread, which
 * keeps them and picks the groups that start folded. The rows are drawn from three pieces of
 * state: the entries, the folded keys and the selected ids. A click changes one of the last two
 * and calls rebuildRows, which makes the widgets anew, so no state lives in the widgets. Saving
 * works from the entries and selected ids.
 */
#include "acl/acl_log_viewer.h"

#include "acl/acl_project_parser.h"
#include "builder/flow_name_dialog.h"
#include "project/objects/project_object_ui.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QCoreApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Rows have a fixed height because rebuildRows works out the list's height by multiplying it by
// the number of rows.
constexpr int kRowHeight = 24;
// The three columns take 40 + 200 + 800 = 1040 of the 1152; the stretch at the end of a row takes
// the remaining 112.
constexpr int kBoxWidth = 40, kTimeWidth = 200, kCommandWidth = 800, kAreaWidth = 1152;

// An empty callback is allowed: the button is still shown, but its click does nothing.
QToolButton *closeButton(const std::function<void()> &onClose) {
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("aclLogClose"));
    button->setToolTip(QStringLiteral("Close"));
    button->setAccessibleName(QStringLiteral("Close"));
    button->setIcon(MaterialIcons::icon(QStringLiteral("close"), ThemeHelper::getPrimaryTextColor()));
    button->setAutoRaise(true);
    QObject::connect(button, &QToolButton::clicked, button, [onClose] {
        if (onClose)
            onClose();
    });
    return button;
}

// The layout takes over the icon widget, so the caller doesn't delete it. Both the empty page and
// the loading page are built here, which gives each its own close button, so the view can be left
// while the log is still being read.
QWidget *centred(QWidget *icon, const QString &text, const std::function<void()> &onClose) {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(closeButton(onClose));
    layout->addLayout(top);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *label = new QLabel(text);
    ThemeHelper::useSecondaryText(label);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace

// Builds all three pages once and then starts the read, last, because loadLogEntries switches
// pages and the result needs the scroll area, row layout and footer to exist.
AclLogViewer::AclLogViewer(QString projectPath, QString logName, std::function<void()> onClose,
                           std::function<void()> onScriptSaved, QWidget *parent)
    : QWidget(parent), projectPath_(std::move(projectPath)), logName_(std::move(logName)), onClose_(std::move(onClose)),
      onScriptSaved_(std::move(onScriptSaved)) {
    setObjectName(QStringLiteral("aclLogViewer"));
    // The two questions are kept as callable members, and saveSelectedAsScript goes through them
    // instead of opening dialogs itself. This one gives nullopt when the user backs out.
    askName = [this]() -> std::optional<QString> {
        NamePrompt prompt;
        prompt.title = QStringLiteral("Save As ACL Script");
        prompt.fieldLabel = QStringLiteral("Script Name");
        return FlowNameDialog::ask(this, prompt, QStringLiteral("Save"));
    };
    askOverwrite = [this](const QString &name) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Script Already Exists"),
                        QStringLiteral("A script named \"") + name +
                            QStringLiteral("\" already exists. Do you want to overwrite it?"),
                        QMessageBox::NoButton, this);
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
        overwrite->setStyleSheet(
            QStringLiteral("background: %1; color: white;").arg(cssColor(ThemeHelper::getErrorColor())));
        // Escape or closing the box counts as Cancel, so only a click on Overwrite itself returns
        // true.
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == overwrite;
    };

    // Pages are chosen by the order they are added: 0 is the empty message, 1 the list and 2 the
    // loading bar. loadLogEntries and showEntries use these numbers, so adding a page in between
    // means changing them too.
    pages_ = new QStackedLayout(this);
    auto *historyIcon = new QLabel;
    historyIcon->setPixmap(MaterialIcons::pixmap(QStringLiteral("history"), 64, ThemeHelper::getSecondaryTextColor()));
    pages_->addWidget(centred(historyIcon, QStringLiteral("No log entries found"), onClose_));

    auto *viewer = new QWidget;
    auto *layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("history"), 22, ThemeHelper::getPrimaryColor()));
    auto *title = new QLabel(QStringLiteral("ACL Log File"));
    title->setFont(AppTheme::font(TextRole::titleMedium));
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(closeButton(onClose_));
    layout->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // The rows host keeps the exact size rebuildRows gives it; a resizable one would be stretched
    // to the viewport.
    scroll_->setWidgetResizable(false);
    rowsHost_ = new QWidget;
    rowsHost_->setObjectName(QStringLiteral("aclLogRows"));
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll_->setWidget(rowsHost_);
    layout->addWidget(scroll_, 1);

    footer_ = new QWidget;
    auto *footerLayout = new QHBoxLayout(footer_);
    footerLayout->addStretch();
    selectedCount_ = new QLabel;
    selectedCount_->setObjectName(QStringLiteral("aclLogSelectedCount"));
    auto *save = new QPushButton(MaterialIcons::icon(QStringLiteral("save"), ThemeHelper::getOnPrimaryColor()),
                                 QStringLiteral("Save As New ACL Script"));
    save->setObjectName(QStringLiteral("aclLogSave"));
    // The width of the text plus 56 leaves room for the icon and padding, so the label isn't cut
    // off.
    save->setMinimumWidth(save->fontMetrics().horizontalAdvance(save->text()) + 56);
    connect(save, &QPushButton::clicked, this, &AclLogViewer::saveSelectedAsScript);
    footerLayout->addWidget(selectedCount_);
    footerLayout->addWidget(save);
    layout->addWidget(footer_);
    pages_->addWidget(viewer);

    auto *busy = new QProgressBar;
    busy->setRange(0, 0); // no known end: the bar keeps moving
    busy->setTextVisible(false);
    busy->setFixedSize(160, 6);
    pages_->addWidget(centred(busy, QStringLiteral("Loading log file..."), onClose_));

    loadLogEntries();
}

void AclLogViewer::loadLogEntries() {
    // Stays true until showEntries takes the result.
    loading_ = true;
    pages_->setCurrentIndex(2);
    // The worker only carries this guarded pointer along. It is tested and used in the queued
    // call, on the thread where widgets live and die, so the view can't vanish between the test
    // and the call.
    QPointer<AclLogViewer> self(this);
    // The thread has no parent: a view closed meanwhile must not take a running read with it.
    QThread *worker = QThread::create([self, project = projectPath_, log = logName_] {
        const QList<AclLogEntry> entries = AclLogEntries::loadLogEntries(project, log);
        // With the application object already gone there is nowhere to deliver the result, so it
        // is dropped.
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, entries] {
                    if (self)
                        self->showEntries(entries);
                },
                Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("kto_acl_log_read"));
    // Having no parent, the thread object frees itself once its run has ended.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void AclLogViewer::showEntries(const QList<AclLogEntry> &entries) {
    loading_ = false;
    entries_ = entries;
    // Starts the folding afresh from the new entries; anything folded before is forgotten.
    collapsed_ = AclLogEntries::_initialCollapsedKeysForHierarchy(AclLogEntries::_buildLogHierarchy(entries_));
    // No entries shows page 0, otherwise the list on page 1. The rows are rebuilt in both cases,
    // so an empty log leaves just the column titles behind the message.
    pages_->setCurrentIndex(entries_.isEmpty() ? 0 : 1);
    rebuildRows();
    // The newest commands are at the end.
    QPointer<AclLogViewer> self(this);
    // The scroll range follows the new size of the list only after layout has run, so the jump to
    // the end waits briefly. A maximum of 0 means the whole list fits and there is nothing to
    // scroll.
    QTimer::singleShot(100, this, [self] {
        if (self && self->scroll_->verticalScrollBar()->maximum() > 0)
            self->scroll_->verticalScrollBar()->setValue(self->scroll_->verticalScrollBar()->maximum());
    });
}

void AclLogViewer::toggleCollapse(const QString &key) {
    // remove() tells whether the key was there: a folded group is opened by it, and an open one,
    // where it returns false, is added and so folded.
    if (!collapsed_.remove(key))
        collapsed_.insert(key);
    rebuildRows();
}

// The index counts rows of the whole hierarchy, hidden ones included, just as rebuildRows numbers
// them. The call comes from a zero timer after the click, so the rows are built again here and the
// index is checked against them.
void AclLogViewer::toggleRow(int rowIndex) {
    const QList<AclLogRow> rows = AclLogEntries::_buildLogHierarchy(entries_);
    if (rowIndex < 0 || rowIndex >= rows.size())
        return;
    AclLogEntries::toggleSelection(rows.at(rowIndex), selected_);
    rebuildRows();
}

// Replaces the entire list from entries_, collapsed_ and selected_. Whatever changes one of these
// has to call it, or the screen keeps the old picture.
void AclLogViewer::rebuildRows() {
    // The rows are made anew for a tick or a fold; the list stays where the user had scrolled it.
    const int top = scroll_->verticalScrollBar()->value();
    const int left = scroll_->horizontalScrollBar()->value();
    // A click on a row's own arrow or label lands here while that row's button is still in its signal,
    // so the old rows go once control is back in the event loop.
    while (QLayoutItem *item = rowsLayout_->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            // Deletion waits for the event loop and the old row stays a child of the host until
            // then, so it is hidden now to keep it from showing among the new ones.
            old->hide();
            old->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it doesn't delete the widget it
        // held.
        delete item;
    }
    const QColor highlight = withOpacity(ThemeHelper::getPrimaryColor(), 0.16);
    const QColor muted = ThemeHelper::getSurfaceVariantBackgroundColor();
    int shownRows = 0;
    // Places the three cells in a new fixed-size row and counts it. The row's layout takes
    // ownership of the cells, so callers pass fresh widgets.
    auto addRow = [&](QWidget *box, QWidget *time, QWidget *command, const QColor &background, int indent) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("aclLogRow"));
        row->setFixedSize(kAreaWidth, kRowHeight);
        // An invalid colour stands for no background of its own, and the row then lets the host
        // show through.
        row->setAutoFillBackground(background.isValid());
        if (background.isValid()) {
            QPalette palette = row->palette();
            palette.setColor(QPalette::Window, background);
            row->setPalette(palette);
        }
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(indent, 0, 0, 0);
        layout->setSpacing(0);
        box->setFixedWidth(kBoxWidth);
        // The indent is taken off the time column so that commands line up at every level. With an
        // indent of 32 the command starts at 32 + 40 + 168 = 240, and with none at 0 + 40 + 200 =
        // 240.
        time->setFixedWidth(kTimeWidth - indent);
        command->setFixedWidth(kCommandWidth);
        layout->addWidget(box);
        layout->addWidget(time);
        layout->addWidget(command);
        layout->addStretch();
        rowsLayout_->addWidget(row);
        row->show(); // rows added to a shown list are not shown by the layout until later
        ++shownRows;
    };
    auto header = [](const QString &text) {
        auto *label = new QLabel(text);
        label->setFont(AppTheme::font(TextRole::titleSmall));
        return label;
    };
    // The title row goes through addRow as well, so it is part of the height worked out at the
    // end.
    addRow(new QWidget, header(QStringLiteral("Timestamp")), header(QStringLiteral("Command")), QColor(), 0);

    const QList<AclLogRow> rows = AclLogEntries::_buildLogHierarchy(entries_);
    for (int i = 0; i < rows.size(); ++i) {
        const AclLogRow &row = rows.at(i);
        // Hidden rows are skipped but i still advances, so the number given to toggleRow stays the
        // position in the full hierarchy. If row 1 is hidden, the next row drawn is still number
        // 2.
        if (!AclLogEntries::isRowVisible(row, collapsed_))
            continue;
        auto *box = new QCheckBox;
        // Levels 1 and 2 stand for several entries and can be partly ticked; a level 3 row is a
        // single entry, so it is on or off.
        box->setTristate(row.level != 3);
        const AclLogCheck state = AclLogEntries::checkState(row, selected_);
        box->setCheckState(state == AclLogCheck::ticked  ? Qt::Checked
                           : state == AclLogCheck::mixed ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
        // The box's own cycling is ignored: the click asks the selection rules.
        connect(box, &QCheckBox::clicked, this,
                [this, i] { QTimer::singleShot(0, this, [this, i] { toggleRow(i); }); });
        // A partly ticked group is highlighted too, which shows that something inside is selected
        // even while it is folded.
        const bool anySelected = state != AclLogCheck::clear;
        const bool collapsed = row.key && collapsed_.contains(*row.key);
        // The click handlers here and in clickable hold the key by value, because they run long
        // after this pass of the loop, and its row, are gone.
        auto arrow = [&](const QString &key) {
            auto *button = new QToolButton;
            button->setAutoRaise(true);
            button->setIcon(
                MaterialIcons::icon(collapsed ? QStringLiteral("chevron_right") : QStringLiteral("expand_more"),
                                    ThemeHelper::getPrimaryTextColor()));
            button->setToolTip(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse"));
            connect(button, &QToolButton::clicked, this, [this, key] { toggleCollapse(key); });
            return button;
        };
        auto clickable = [&](const QString &text, const QString &key, int weight) {
            auto *button = new QPushButton(text);
            button->setFlat(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(
                QStringLiteral("text-align: left; border: none; padding: 0 4px; font-weight: %1;").arg(weight));
            connect(button, &QPushButton::clicked, this, [this, key] { toggleCollapse(key); });
            return button;
        };
        // Levels 1 and 2 dereference the key without a test, so the hierarchy must give one to
        // every row of these levels. Other rows may go without.
        if (row.level == 1) {
            auto *time = new QWidget;
            auto *line = new QHBoxLayout(time);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(2);
            line->addWidget(arrow(*row.key));
            line->addWidget(clickable(row.label, *row.key, 700), 1);
            addRow(box, time, new QWidget, anySelected ? highlight : muted, 0);
        } else if (row.level == 2) {
            // The group keeps its title, its first command, open or closed.
            auto *time = new QWidget;
            auto *line = new QHBoxLayout(time);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(arrow(*row.key));
            line->addStretch();
            // The title sits in the command column, under the commands' heading, and folds the
            // group just as the arrow does.
            addRow(box, time, clickable(row.label, *row.key, 600), anySelected ? highlight : QColor(), 16);
        } else {
            auto *time = new QLabel(row.timestamp.value_or(QString()));
            auto *command = new QLabel(row.command.value_or(QString()));
            command->setTextInteractionFlags(Qt::TextSelectableByMouse);
            addRow(box, time, command, anySelected ? highlight : QColor(), 32);
        }
    }
    // Sized from the rows themselves: the layout's own hint would still count rows not yet shown as empty.
    rowsHost_->setFixedSize(kAreaWidth, shownRows * kRowHeight);
    // The footer with the save button is there only while something is selected.
    footer_->setVisible(!selected_.isEmpty());
    selectedCount_->setText(QString::number(selected_.size()) + QStringLiteral(" selected"));
    // Put back after the new size is set. A scroll bar limits the value to its range, so a fold
    // that shortens the list may leave it higher up than before.
    scroll_->verticalScrollBar()->setValue(top);
    scroll_->horizontalScrollBar()->setValue(left);
}

void AclLogViewer::saveSelectedAsScript() {
    if (selected_.isEmpty())
        return;
    // Built before the questions are asked, so the script holds the selection as it stood when the
    // button was clicked.
    const QString script = AclLogEntries::scriptFromSelection(entries_, selected_);
    bool any = false;
    for (const AclLogEntry &entry : entries_)
        any = any || selected_.contains(entry.id);
    // Ids that match none of the loaded entries would give no commands, so the user isn't asked
    // for a name.
    if (!any)
        return;
    const std::optional<QString> name = askName();
    if (!name || name->trimmed().isEmpty())
        return;
    // The trimmed name is used for both the lookup and the save, so " demo " is recognised as an
    // existing "demo".
    const QString trimmed = name->trimmed();
    try {
        // The overwrite question appears only for a name already in the project; refusing it ends
        // the save without a notice.
        if (AclProjectParser::getScriptNames(projectPath_).contains(trimmed) && !askOverwrite(trimmed))
            return;
        // Set by saveScript when the stored script already matches. That still counts as success:
        // only the message differs, and onScriptSaved_ is called as usual.
        bool unchanged = false;
        if (AclProjectParser::saveScript(projectPath_, trimmed, script, &unchanged)) {
            Notice::show(this,
                         QStringLiteral("Script \"") + trimmed +
                             (unchanged ? QStringLiteral("\" has no changes to save: nothing was changed")
                                        : QStringLiteral("\" saved successfully")),
                         ThemeHelper::getSuccessColor());
            // The callback may be empty. It runs inside the try block, so a standard exception it
            // throws is also reported as a save error.
            if (onScriptSaved_)
                onScriptSaved_();
        } else {
            Notice::show(this, QStringLiteral("Error saving script"), ThemeHelper::getErrorColor());
        }
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Error saving script: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

} // namespace kto
