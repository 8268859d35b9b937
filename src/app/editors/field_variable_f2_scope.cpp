#include "editors/field_variable_f2_scope.h"

#include "widgets/text_field_edits.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

FieldVariableF2Scope::FieldVariableF2Scope(QWidget *field, Options options)
    : QObject(field), field_(field), options_(std::move(options)) {
    field->installEventFilter(this);
}

FieldVariableF2Scope *FieldVariableF2Scope::attach(QWidget *field, Options options) {
    return new FieldVariableF2Scope(field, std::move(options));
}

QString FieldVariableF2Scope::insertionForVariable(const TaskScalarVariable &variable, bool aclForm) {
    return aclForm ? QLatin1Char('%') + variable.qualifiedName + QLatin1Char('%')
                   : QStringLiteral("{{") + variable.qualifiedName + QStringLiteral("}}");
}

QString FieldVariableF2Scope::pick(bool variablesOnly) {
    QDialog dialog(field_->window());
    dialog.setObjectName(QStringLiteral("fieldVariablePicker"));
    dialog.setWindowTitle(variablesOnly ? QStringLiteral("Insert variable") : QStringLiteral("Insert field or variable"));
    dialog.resize(560, 460);
    auto *column = new QVBoxLayout(&dialog);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("pickerSearch"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setClearButtonEnabled(true);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("pickerList"));
    if (!variablesOnly)
        for (const AclField &field : options_.fields) {
            auto *item = new QListWidgetItem(field.name() + QStringLiteral("    Field, ") + field.type(), list);
            item->setData(Qt::UserRole, insertionForField(field));
        }
    for (const TaskScalarVariable &variable : options_.variables) {
        auto *item = new QListWidgetItem(variable.displayLabel(), list);
        item->setData(Qt::UserRole, insertionForVariable(variable, options_.aclForm));
    }
    if (list->count() == 0) {
        auto *item = new QListWidgetItem(variablesOnly ? QStringLiteral("No variables available")
                                                       : QStringLiteral("No fields or variables available"), list);
        item->setFlags(Qt::NoItemFlags);
    } else {
        list->setCurrentRow(0);
    }
    QObject::connect(search, &QLineEdit::textChanged, list, [list](const QString &text) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setHidden(!list->item(i)->text().contains(text, Qt::CaseInsensitive));
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton *insert = buttons->addButton(QStringLiteral("Insert"), QDialogButtonBox::AcceptRole);
    insert->setObjectName(QStringLiteral("pickerInsert"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    column->addWidget(search);
    column->addWidget(list, 1);
    column->addWidget(buttons);
    search->setFocus();
    if (dialog.exec() != QDialog::Accepted || !list->currentItem() || list->currentItem()->isHidden())
        return {};
    return list->currentItem()->data(Qt::UserRole).toString();
}

void FieldVariableF2Scope::insert(const QString &text) {
    if (!text.isEmpty())
        insertAtCursor(field_, text);
}

bool FieldVariableF2Scope::eventFilter(QObject *watched, QEvent *event) {
    if (watched != field_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F2) {
        insert(pick(options_.variablesOnly));
        return true;
    }
    if (options_.braceTrigger && consumeOpeningVariableBraceTrigger(field_, key)) {
        const QString chosen = pick(true);
        // A cancelled picker gives back the two braces the user typed.
        if (chosen.isEmpty())
            restoreOpeningVariableBraces(field_);
        else
            insert(chosen);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kto
