/*
 * Wraps a task editor in a modal dialog with a header, the source table's name, an optional note
 * and output name field, and Cancel / Run. The constructor lays this out and takes the first size
 * from the editor's size hint; later an event filter catches the editor's layout requests and
 * enlarges the dialog when needed. Run passes the editor's capture and the output name to onRun,
 * whose returned string decides whether the dialog closes. Until onRun is set, pressing Run does
 * nothing.
 */
#include "viewer/view_tables_adhoc_dialog.h"

#include "builder/duckdb_variables_dialog.h"
#include "editors/editor_widgets.h"
#include "editors/task_edit_popup_header.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace kto {

ViewTablesAdhocDialog::ViewTablesAdhocDialog(const QString &typeName, const QString &table, const AdhocDialogSpec &spec,
                                             TaskEditorView *editor, const QString &defaultOutput,
                                             const QString &projectPath, QWidget *parent)
    : TaskEditorDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("viewTablesAdhocDialog"));
    setWindowTitle(typeName);
    setModal(true);
    // Within the screen, and within the application's window where that is smaller.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    QSize room = screen ? screen->availableGeometry().size() : QSize(1400, 900);
    if (const QWidget *window = parent ? parent->window() : nullptr; window && window->height() > 0)
        room = room.boundedTo(window->size());
    // With a room of 1400 by 900, a maxWidth of 1600 and a heightFraction of 0.9, the limit is
    // 1330 by 810.
    setMaximumSize(std::min(spec.maxWidth, int(room.width() * 0.95)), int(room.height() * spec.heightFraction));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(new TaskEditPopupHeader(typeName, spec.headerTitle));
    auto *source = new QLabel(QStringLiteral("Source table: ") + table);
    source->setObjectName(QStringLiteral("adhocSourceTable"));
    // A table name with markup characters must appear literally, not as rich text.
    source->setTextFormat(Qt::PlainText);
    column->addWidget(source);
    if (!spec.note.isEmpty()) {
        QLabel *note = editorNote(spec.note);
        note->setObjectName(QStringLiteral("adhocNote"));
        column->addWidget(note);
    }

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("adhocEditorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    editor->setAutoFillBackground(false);
    // The scroll area takes ownership of the editor, which is therefore destroyed with the dialog.
    scroll->setWidget(editor);
    column->addWidget(scroll, 1);

    // Without an output label output_ stays null, which disableRun and runPressed both test for.
    if (!spec.outputLabel.isEmpty()) {
        auto *label = new QLabel(spec.outputLabel);
        column->addWidget(label);
        output_ = new QLineEdit(defaultOutput);
        output_->setObjectName(QStringLiteral("adhocOutputTableName"));
        output_->setPlaceholderText(spec.outputHint.isEmpty()
                                        ? QStringLiteral("F2 to insert variables (same as Edit → Display variables)")
                                        : spec.outputHint);
        label->setBuddy(output_);
        installDuckDbVariableF2Scope(output_, projectPath.trimmed().isEmpty() ? std::nullopt
                                                                              : std::optional<QString>(projectPath));
        column->addWidget(output_);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("adhocCancel"));
    cancel->setProperty("flat", true);
    // Keeps Cancel from becoming the default button when focused, so Enter stays with Run.
    cancel->setAutoDefault(false);
    run_ = new QPushButton(QStringLiteral("Run"));
    run_->setObjectName(QStringLiteral("adhocRun"));
    run_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(run_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, &ViewTablesAdhocDialog::runPressed);

    scroll_ = scroll;
    // wantedHeight reads scroll_ and the finished layout, so this has to come after both.
    resize(maximumWidth(), std::min(wantedHeight(), maximumHeight()));
    // An editor that grows (a switch that shows a panel) makes the dialog taller while there is room.
    editor->installEventFilter(this);
}

// A dialog that grew stays centred over the application's window rather than running off its bottom.
void ViewTablesAdhocDialog::keepOverParent() {
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window || !isVisible())
        return;
    const QRect area = window->frameGeometry();
    QRect box = frameGeometry();
    box.moveCenter(area.center());
    // A dialog taller than the window would start above it: with the window's top at 100 and its
    // height 600, a 700 pixel dialog centres at about 50 and is moved down to 100, keeping its
    // title bar in reach.
    box.moveTop(std::max(box.top(), area.top()));
    move(box.topLeft());
}

// Swaps the scroll area's share of the dialog's hint for the editor's: hints of 500, 200 and 600
// give 500 - 200 + 600 + 24 = 924. Callers cap the result at the maximum height.
int ViewTablesAdhocDialog::wantedHeight() const {
    // The whole editor: a scroll area's own hint would leave it cramped.
    return sizeHint().height() - scroll_->sizeHint().height() + editor_->sizeHint().height() + 24;
}

bool ViewTablesAdhocDialog::eventFilter(QObject *watched, QEvent *event) {
    // The check is queued because the filter runs before the editor has handled the request
    // itself. The dialog only grows here; an editor that shrinks leaves the height as it is.
    if (watched == editor_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(
            this,
            [this] {
                const int wanted = std::min(wantedHeight(), maximumHeight());
                if (wanted > height()) {
                    resize(width(), wanted);
                    keepOverParent();
                }
            },
            Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void ViewTablesAdhocDialog::disableRun() {
    run_->setEnabled(false);
    if (output_) {
        output_->hide();
        // The label is not kept as a member, so it is found through its buddy link to the output
        // field.
        if (QWidget *label = qobject_cast<QWidget *>(output_->parentWidget()))
            for (QLabel *buddyLabel : label->findChildren<QLabel *>())
                if (buddyLabel->buddy() == output_)
                    buddyLabel->hide();
    }
}

void ViewTablesAdhocDialog::runPressed() {
    if (!onRun || !editor_)
        return;
    // Without an output field the name is passed as an empty string. An empty answer means the run
    // was taken on and closes the dialog; other text leaves it open with its entries.
    const QString refusal = onRun(editor_->captureForViewTables(), output_ ? output_->text() : QString());
    if (refusal.isEmpty())
        accept();
}

} // namespace kto
