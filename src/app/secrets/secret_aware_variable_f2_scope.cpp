/*
 * Lets the user put a variable's or secret's placeholder into a text field by picking it from a
 * searchable list. An event filter on the field catches the trigger keys, runs the picker modally
 * and inserts the text it returns at the caret. The dialog reads its rows once in the background,
 * keeps the full list in rows_ and rebuilds the visible list from it on every change of the
 * search. One stacked widget shows the progress ring, a message or the list, and the search does
 * nothing until the load has finished.
 */
#include "secrets/secret_aware_variable_f2_scope.h"

#include "widgets/background_task.h"

#include "project/duckdb_manager.h"
#include "secrets/secrets_repository.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/progress_ring.h"
#include "widgets/text_field_edits.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kto {

namespace {

// The values are the indexes of the stacked pages, so they must keep the order in which the
// constructor adds them: ring, message, list.
enum Page { loadingPage, messagePage, listPage };
// Set on choices only. A null value here marks a group header, which the delegate paints
// differently and the click handlers ignore.
constexpr int kInsertRole = Qt::UserRole + 1;
constexpr int kDetailRole = Qt::UserRole + 2;

// A choice as two lines: the placeholder it inserts, and under it its type in small secondary text.
class PickRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (index.data(kInsertRole).isNull()) { // a group's name, bold, standing on the bottom of its space
            painter->save();
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(ThemeHelper::getPrimaryTextColor());
            painter->drawText(option.rect.adjusted(6, 0, -8, -4), Qt::AlignLeft | Qt::AlignBottom,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        // The style draws the row's background and selection from a copy without text; the two
        // lines are then painted by hand over it.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const QRect area = option.rect.adjusted(14, 4, -8, -4);
        painter->save();
        painter->setFont(option.font);
        painter->setPen(ThemeHelper::getPrimaryTextColor());
        const QFontMetrics main(option.font);
        // drawText at a point takes the baseline, hence the added ascent. With the area's top at
        // 4, a main height of 17 and ascents of 13 and 11, the two baselines fall at 17 and 34.
        painter->drawText(area.left(), area.top() + main.ascent(),
                          main.elidedText(index.data(kInsertRole).toString(), Qt::ElideRight, area.width()));
        const QFont small = AppTheme::font(TextRole::bodySmall);
        painter->setFont(small);
        painter->setPen(ThemeHelper::getSecondaryTextColor());
        painter->drawText(area.left(), area.top() + main.height() + 2 + QFontMetrics(small).ascent(),
                          index.data(kDetailRole).toString());
        painter->restore();
    }

    // A header keeps the size hint applySearch stored on it. A choice needs both font heights plus
    // 10, for the 4 px margins above and below and the 2 px gap: 17 and 14 give 41.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (index.data(kInsertRole).isNull())
            return QStyledItemDelegate::sizeHint(option, index);
        return {option.rect.width(),
                QFontMetrics(option.font).height() + QFontMetrics(AppTheme::font(TextRole::bodySmall)).height() + 10};
    }
};

} // namespace

SecretAwareVariablePickerDialog::SecretAwareVariablePickerDialog(const QString &projectPath, QWidget *parent)
    : QDialog(parent), projectPath_(projectPath) {
    setWindowTitle(QStringLiteral("Insert variable or secret"));
    setObjectName(QStringLiteral("secretVariablePicker"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    auto *content = new QWidget;
    content->setFixedSize(560, 460);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search…"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getSecondaryTextColor()),
                       QLineEdit::LeadingPosition);
    column->addWidget(search_);
    auto *note =
        new QLabel(QStringLiteral("Secrets insert as {{SECRET.Name.Field}} — values stay hidden until import runs."));
    note->setWordWrap(true);
    note->setFont(AppTheme::font(TextRole::bodySmall));
    ThemeHelper::useSecondaryText(note);
    column->addWidget(note);
    stack_ = new QStackedWidget;
    auto *loading = new QWidget;
    (new QVBoxLayout(loading))->addWidget(new ProgressRing(32, 3, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("pickerMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pickerList"));
    list_->setUniformItemSizes(false);
    list_->setItemDelegate(new PickRowDelegate(list_));
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);
    layout->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    // Enter in the search field would otherwise press Cancel, the dialog's only button, and throw
    // the search away.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &SecretAwareVariablePickerDialog::applySearch);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QVariant insert = item->data(kInsertRole);
        if (!insert.isNull())
            choose(insert.toString());
    });
    // A choice made from the keyboard arrives here rather than as a click.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QVariant insert = item->data(kInsertRole);
        if (!insert.isNull())
            choose(insert.toString());
    });
    search_->setFocus();
    load();
}

void SecretAwareVariablePickerDialog::load() {
    stack_->setCurrentIndex(loadingPage);
    loading_ = true;
    // Read off the UI thread: the project may be busy with a run. The error's text is made there, where
    // the exception is.
    using Loaded = std::pair<QList<SecretPickRow>, QString>;
    // The worker gets the shared manager and a copy of the path and touches no widget. An
    // exception it catches comes back as the second half of the pair; if the task gives no pair at
    // all, failure carries the text.
    runInBackground<Loaded>(
        this,
        [manager = DuckDbManager::instance().share(), path = projectPath_] {
            try {
                ProjectDatabaseScope scope(*manager, path);
                return Loaded{SecretPickRows::load(scope.manager()), {}};
            } catch (const std::exception &error) {
                return Loaded{{}, secretsErrorText(error)};
            }
        },
        [this](std::optional<Loaded> loaded, const QString &failure) {
            // Cleared before applySearch runs, which returns at once while a load is pending.
            loading_ = false;
            const QString error = loaded ? loaded->second : failure;
            if (!loaded || !error.isEmpty()) {
                message_->setText(QStringLiteral("Could not load list:\n") + error);
                // The colour is set only here, and applySearch takes a non-empty style sheet on
                // the message page as the sign of a failed load.
                message_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
                stack_->setCurrentIndex(messagePage);
                return;
            }
            rows_ = loaded->first;
            applySearch();
        });
}

void SecretAwareVariablePickerDialog::applySearch() {
    if (loading_)
        return; // the list follows the search once it is there
    if (stack_->currentIndex() == messagePage && !message_->styleSheet().isEmpty())
        return; // the load failed; there is nothing to search
    // Filtering starts from the full rows_ each time, so shortening the search brings rows back.
    const QList<SecretPickRow> shown = SecretPickRows::filter(rows_, search_->text());
    list_->clear();
    if (shown.isEmpty()) {
        message_->setText(search_->text().trimmed().isEmpty() ? QStringLiteral("No variables or secrets found.")
                                                              : QStringLiteral("No matches."));
        stack_->setCurrentIndex(messagePage);
        return;
    }
    // A header is made at each change of group, which relies on the rows of one group standing
    // together: groups A, A, B give two headers, while A, B, A would give three.
    QString group;
    QFont bold = list_->font();
    bold.setBold(true);
    for (const SecretPickRow &row : shown) {
        if (row.group != group) {
            auto *header = new QListWidgetItem(row.group);
            header->setFont(bold);
            header->setFlags(Qt::NoItemFlags);
            header->setForeground(ThemeHelper::getPrimaryTextColor());
            // 12 px above every group but the first, 6 below.
            header->setSizeHint(QSize(0, list_->fontMetrics().height() + (group.isEmpty() ? 6 : 18)));
            header->setTextAlignment(Qt::AlignLeft | Qt::AlignBottom);
            list_->addItem(header);
            group = row.group;
        }
        // The delegate paints a choice from the two roles below, not from this joined text.
        auto *item = new QListWidgetItem(row.insert + QLatin1Char('\n') + row.detail);
        item->setData(kInsertRole, row.insert);
        item->setData(kDetailRole, row.detail);
        item->setToolTip(row.detail);
        list_->addItem(item);
    }
    stack_->setCurrentIndex(listPage);
}

void SecretAwareVariablePickerDialog::choose(const QString &insert) {
    chosen_ = insert;
    accept();
}

// Cancel, Escape and closing the window all come back as none.
std::optional<QString> showSecretAwareVariablePickerDialog(QWidget *context, const QString &projectPath) {
    SecretAwareVariablePickerDialog dialog(projectPath, context);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

// Without a parent given, the scope belongs to the field and is deleted with it.
SecretAwareVariableF2Scope::SecretAwareVariableF2Scope(QLineEdit *field, const std::optional<QString> &projectPath,
                                                       QObject *parent)
    : QObject(parent ? parent : field), field_(field), projectPath_(projectPath),
      picker_(&showSecretAwareVariablePickerDialog) {
    field_->installEventFilter(this);
}

bool SecretAwareVariableF2Scope::eventFilter(QObject *watched, QEvent *event) {
    // Only key presses in the field are looked at, and without a project only if
    // setTakesKeysWithoutProject asked for it; the rest goes on to the field untouched.
    if (watched != field_ || event->type() != QEvent::KeyPress || (!hasProject() && !keysWithoutProject_))
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat()) // a held key types on; only a fresh press opens the picker
        return QObject::eventFilter(watched, event);
    // F2, or "{{" with its first brace taken out and the second never typed: a cancelled picker, or no
    // picker at all without a project, leaves neither brace.
    if (key->key() == Qt::Key_F2 || consumeOpeningVariableBraceTrigger(field_, key)) {
        // Without a project openPicker returns at once, yet the key is still consumed.
        openPicker();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SecretAwareVariableF2Scope::openPicker() {
    if (!hasProject())
        return;
    // The picker runs its own event loop, in which the field may be deleted. The guarded pointer
    // then turns null and the choice is dropped. After the call only locals are used, since a
    // scope owned by the field would be gone too.
    QPointer<QLineEdit> field = field_;
    const std::optional<QString> chosen = picker_(field_, projectPath_->trimmed());
    if (field && chosen && !chosen->isEmpty())
        insertAtCursor(field, *chosen);
}

} // namespace kto
