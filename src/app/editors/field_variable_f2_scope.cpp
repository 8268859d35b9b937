#include "editors/field_variable_f2_scope.h"

#include "formula/field_variable_picker_model.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/text_field_edits.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kto {

FieldVariableF2Scope::FieldVariableF2Scope(QWidget *field, Options options)
    : QObject(field), field_(field), options_(std::move(options)) {
    field->installEventFilter(this);
}

FieldVariableF2Scope *FieldVariableF2Scope::attach(QWidget *field, Options options) {
    return new FieldVariableF2Scope(field, std::move(options));
}

namespace {

// Fills the list from the model's view of the search text, section by section (each row names its kind:
// "Field", "Variable" or "Session variable"); the message page stands in when nothing is listed.
void showPickerView(const FieldVariablePickerView &view, QStackedWidget *stack, QLabel *message, QListWidget *list) {
    list->clear();
    if (view.sections.isEmpty()) {
        message->setText(view.emptyText);
        stack->setCurrentWidget(message);
        return;
    }
    for (const FieldVariablePickerSection &section : view.sections)
        for (const FieldVariablePickerEntry &entry : section.entries) {
            auto *item = new QListWidgetItem(entry.label, list);
            item->setData(Qt::UserRole, entry.insertText);
            item->setToolTip(entry.value.isEmpty() ? entry.insertText : entry.insertText + QStringLiteral("\n") + entry.value);
        }
    list->setCurrentRow(0);
    stack->setCurrentWidget(list);
}

} // namespace

QString FieldVariableF2Scope::pick(bool variablesOnly) {
    const QString projectPath = options_.projectPath.value_or(QString()).trimmed();
    QDialog dialog(field_->window());
    dialog.setObjectName(QStringLiteral("fieldVariablePicker"));
    dialog.setWindowTitle(variablesOnly ? QStringLiteral("Insert variable") : QStringLiteral("Insert field or variable"));
    // The session's values take a wider list.
    dialog.resize(projectPath.isEmpty() ? 560 : 660, 460);
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(24, 20, 24, 10);
    column->setSpacing(12);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("pickerSearch"));
    search->setPlaceholderText(QStringLiteral("Search…"));
    search->addAction(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getSecondaryTextColor()),
                      QLineEdit::LeadingPosition);
    search->setClearButtonEnabled(true);
    auto *stack = new QStackedWidget;
    auto *loading = new QProgressBar;
    loading->setObjectName(QStringLiteral("pickerLoading"));
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setMaximumWidth(200);
    auto *loadingPage = new QWidget;
    auto *centred = new QVBoxLayout(loadingPage);
    centred->addStretch();
    centred->addWidget(loading, 0, Qt::AlignHCenter);
    centred->addStretch();
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("pickerMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    message->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("pickerList"));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The theme's own selection colours, readable in both themes.
    list->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: %1; color: %2; }")
                            .arg(ThemeHelper::getPrimaryColor().name(), ThemeHelper::getOnPrimaryColor().name()));
    stack->addWidget(loadingPage);
    stack->addWidget(message);
    stack->addWidget(list);

    FieldVariablePickerModel model({.fields = options_.fields,
                                    .variables = options_.variables,
                                    .variablesOnly = variablesOnly,
                                    .aclMode = options_.aclForm});
    bool loaded = projectPath.isEmpty();
    dialog.setProperty("loading", !loaded);
    const auto refresh = [&] {
        if (loaded)
            showPickerView(model.view(search->text()), stack, message, list);
    };
    QString chosen;
    const auto choose = [&](QListWidgetItem *item) {
        if (!loaded || !item || item->isHidden() || item->data(Qt::UserRole).toString().isEmpty())
            return;
        chosen = item->data(Qt::UserRole).toString();
        dialog.accept();
    };
    QObject::connect(search, &QLineEdit::textChanged, &dialog, refresh);
    QObject::connect(list, &QListWidget::itemClicked, &dialog, choose);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, choose);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton *insert = buttons->addButton(QStringLiteral("Insert"), QDialogButtonBox::ActionRole);
    insert->setObjectName(QStringLiteral("pickerInsert"));
    insert->setToolTip(QStringLiteral("Insert at cursor"));
    insert->setDefault(true); // Enter in the search field takes the current row
    QObject::connect(insert, &QPushButton::clicked, &dialog, [&] {
        if (stack->currentWidget() == list)
            choose(list->currentItem());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(search);
    column->addWidget(stack, 1);
    column->addWidget(buttons);
    search->setFocus();
    if (loaded) {
        refresh();
    } else {
        // The session is read off the user-interface thread; a read that ends after the picker closed is dropped.
        stack->setCurrentWidget(loadingPage);
        DuckDbManager *database = options_.database ? options_.database : &DuckDbManager::instance();
        runInBackground<FieldVariablePickerSession>(
            &dialog, [database, projectPath] { return FieldVariablePickerSession::read(*database, projectPath); },
            [&](std::optional<FieldVariablePickerSession> read, const QString &error) {
                model.setSession(read.value_or(FieldVariablePickerSession{{}, error}));
                loaded = true;
                dialog.setProperty("loading", false);
                refresh();
            });
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return chosen;
}

// Typing goes on in the field after the picker, also where the window system hands focus elsewhere.
void FieldVariableF2Scope::refocus() {
    field_->activateWindow();
    field_->setFocus(Qt::OtherFocusReason);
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
        refocus();
        return true;
    }
    if (options_.braceTrigger && consumeOpeningVariableBraceTrigger(field_, key)) {
        const QString chosen = pick(true);
        // A cancelled picker gives back the two braces the user typed.
        if (chosen.isEmpty())
            restoreOpeningVariableBraces(field_);
        else
            insert(chosen);
        refocus();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kto
