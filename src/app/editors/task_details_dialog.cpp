#include "editors/task_details_dialog.h"

#include "builder/builder_controller.h"
#include "editors/task_edit_apply.h"
#include "editors/task_editor_dialogs.h"
#include "theme/theme_helper.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kto {

namespace {

// A type whose editor has not landed: the header, a plain statement and the ways out.
void showNotAvailable(TaskEditorSession &session) {
    QDialog dialog(session.page());
    dialog.setObjectName(QStringLiteral("taskEditorNotAvailable"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *text = new QLabel(TaskDetailsDialog::notAvailableText());
    text->setObjectName(QStringLiteral("notAvailableText"));
    text->setWordWrap(true);
    ThemeHelper::useSecondaryText(text);
    layout->addWidget(text);
    layout->addStretch();
    const TaskEditorFrame frame = buildTaskEditorFrame(dialog, session, session.task()->name, content, 500, 0.8);
    frame.saveButton->hide();
    frame.cancelButton->setText(QStringLiteral("Close"));
    dialog.setMinimumWidth(420);
    dialog.exec();
}

// A type name no row has: only the title can be changed.
void showGenericDialog(TaskEditorSession &session) {
    QDialog dialog(session.page());
    dialog.setObjectName(QStringLiteral("genericTaskDialog"));
    dialog.setModal(true);
    dialog.setWindowTitle(session.task()->type);
    const QWidget *window = session.page() ? session.page()->window() : nullptr;
    dialog.setMaximumSize(500, int((window && window->height() > 0 ? window->height() : 800) * 0.8));
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(16, 16, 16, 16);
    auto *heading = new QLabel(QStringLiteral("Edit ") + session.task()->type + QStringLiteral(" Task"));
    heading->setObjectName(QStringLiteral("genericTaskHeading"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPointSize(20);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    auto *content = new QWidget;
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(0, 12, 0, 12);
    form->setSpacing(6);
    form->addWidget(new QLabel(QStringLiteral("Task Name")));
    auto *name = new QLineEdit(session.task()->name);
    name->setObjectName(QStringLiteral("genericTaskName"));
    name->setPlaceholderText(QStringLiteral("Enter a unique name for this task"));
    form->addWidget(name);
    form->addStretch();
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *remove = taskEditorDeleteButton();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("taskEditorCancel"));
    cancel->setProperty("flat", true);
    auto *save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("taskEditorSave"));
    save->setDefault(true);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connectTaskEditorDelete(remove, dialog, session);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        TaskEditResult result;
        result.title = name->text();
        session.save(result);
        dialog.accept();
    });
    dialog.resize(460, dialog.sizeHint().height());
    dialog.exec();
}

} // namespace

void TaskDetailsDialog::open(QWidget *page, BuilderController &controller, DuckDbManager &manager,
                             const QString &taskId) {
    const RaruzazizTask *task = controller.flow().task(taskId);
    if (!task)
        return;
    controller.prepareTaskEditor(taskId);
    const TaskEditorEntry *entry = TaskEditorRegistry::find(task->type);
    TaskEditorSession session(controller, manager, page, taskId, entry ? *entry : TaskEditorRegistry::generic());
    if (!entry) {
        showGenericDialog(session);
        return;
    }
    if (const QString refusal = TaskEditorRegistry::refusal(*entry, controller.mode()); !refusal.isEmpty()) {
        session.notice(refusal, NoticeTone::warning, 4);
        return;
    }
    if (entry->editor == TaskEditorId::noEditor)
        return; // Python tasks have nothing to set here
    if (const TaskEditorOpener opener = taskEditorOpener(entry->editor))
        opener(session);
    else
        showNotAvailable(session);
}

} // namespace kto
