#include "builder/builder_frame_dialogs.h"

#include "builder/add_table_choices.h"
#include "project/objects/project_object_ui.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/danger_button.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

bool BuilderFrameDialogs::confirmDelete(QWidget *parent, const QString &title, const QString &question) {
    QMessageBox box(QMessageBox::NoIcon, title, question, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("confirmDeleteDialog"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    styleDangerButton(remove);
    // A destructive answer is never the Enter default.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

void BuilderFrameDialogs::showImportComplete(QWidget *parent, int tables, int scripts, int flows) {
    const ImportCompleteText text = importCompleteText(tables, scripts, flows);
    QMessageBox box(QMessageBox::NoIcon, text.title, text.text, QMessageBox::Ok, parent);
    box.exec();
}

bool BuilderFrameDialogs::confirmDeleteAllTasks(QWidget *parent) {
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("Delete All Tasks"),
        QStringLiteral("Are you sure you want to delete all tasks and connections? This action cannot be undone."),
        QMessageBox::NoButton, parent);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *all = box.addButton(QStringLiteral("Delete All"), QMessageBox::DestructiveRole);
    styleDangerButton(all);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == all;
}

bool BuilderFrameDialogs::confirmClearFieldErrors(QWidget *parent, const QStringList &tasks) {
    constexpr qsizetype kNamedTasks = 8;
    const qsizetype count = tasks.size();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("clearFieldErrorsDialog"));
    dialog.setWindowTitle(QStringLiteral("Clear Field Propagation Errors"));
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("This will clear field propagation errors for %1 task%2.")
                                     .arg(count)
                                     .arg(count == 1 ? QString() : QStringLiteral("s"))));
    layout->addSpacing(8);
    // What the error is: the tasks whose fields do not agree with what flows into them, or that have none.
    auto *what = new QLabel(QStringLiteral("A field error is a task whose fields do not match those that flow into "
                                           "it, or that has no fields to work with:"));
    what->setWordWrap(true);
    layout->addWidget(what);
    QStringList named = tasks.mid(0, kNamedTasks);
    if (count > kNamedTasks)
        named.append(QStringLiteral("and %1 more").arg(count - kNamedTasks));
    for (const QString &task : named) {
        auto *line = new QLabel(QStringLiteral("\u2022 ") + task);
        line->setObjectName(QStringLiteral("clearFieldErrorsTask"));
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    layout->addSpacing(16);
    auto *will = new QLabel(QStringLiteral("This action will:"));
    QFont bold = will->font();
    bold.setBold(true);
    will->setFont(bold);
    layout->addWidget(will);
    layout->addSpacing(8);
    for (const QString &line : {QStringLiteral("\u2022 Re-run field propagation for all tasks"),
                                QStringLiteral("\u2022 Update input/output field mappings"),
                                QStringLiteral("\u2022 Set all tasks to \"Complete\" status")})
        layout->addWidget(new QLabel(line));
    layout->addSpacing(16);
    auto *note = new QLabel(QStringLiteral("This is the same process that runs when you load a workflow from disk."));
    QFont italic = note->font();
    italic.setItalic(true);
    note->setFont(italic);
    layout->addWidget(note);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *clear = buttons->addButton(QStringLiteral("Clear All Errors"), QDialogButtonBox::AcceptRole);
    clear->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog.exec() == QDialog::Accepted;
}

void BuilderFrameDialogs::editProperties(QWidget *parent, const ObjectProperties &properties,
                                         const std::function<std::optional<QString>(const QString &)> &save) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("objectPropertiesDialog"));
    dialog.setWindowTitle(properties.title);
    dialog.setFixedWidth(420);
    auto *layout = new QVBoxLayout(&dialog);
    auto *heading = new QLabel(QStringLiteral("Description"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto *description = new QPlainTextEdit(properties.description.value_or(QString()));
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setTabChangesFocus(true);
    description->setPlaceholderText(QStringLiteral("Optional description"));
    heading->setBuddy(description);
    // At most four lines show; more scroll.
    const QMargins margins = description->contentsMargins();
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 4 +
                                int(description->document()->documentMargin() * 2) + margins.top() + margins.bottom() +
                                14);
    layout->addWidget(description);
    layout->addWidget(new QLabel(QStringLiteral("Created: ") + properties.createdDisplay));
    layout->addWidget(new QLabel(QStringLiteral("Updated: ") + properties.updatedDisplay));
    auto *error = new QLabel;
    error->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(ThemeHelper::getErrorColor())));
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (const std::optional<QString> failure = save(description->toPlainText())) {
            error->setText(*failure);
            error->show();
            return;
        }
        dialog.accept();
    });
    description->setFocus();
    dialog.exec();
}

} // namespace kto
