/*
 * Shows the variables of a DuckDB session in two modal dialogs: a table that can copy names and
 * values and reset the variables, and a searchable picker that hands one name back as a
 * placeholder. The table dialog is given its rows ready loaded, and it rebuilds its whole body
 * from them after a reset or when the view is widened. The picker opens first and loads its rows
 * in the background, so its search stays idle until they arrive. Free functions at the end check
 * the project path and run each dialog, and one of them is handed to a line edit's key scope as
 * its picker.
 */
#include "builder/duckdb_variables_dialog.h"
#include "widgets/background_task.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The label is made without a parent, so the caller has to put it into a layout, which then takes
// ownership. Word wrap lets long hints break inside the dialog instead of widening it.
QLabel *mutedLine(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(TextRole::bodySmall));
    ThemeHelper::useSecondaryText(label);
    return label;
}

// An empty text leaves the clipboard as it was and shows no notice. The label completes the
// notice, so "value" gives "Copied value".
void copyToClipboard(QWidget *context, const QString &label, const QString &text) {
    if (text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    Notice::show(context, QStringLiteral("Copied ") + label, ThemeHelper::getSuccessColor(), 1000);
}

} // namespace

// ---- the variables dialog ----

DuckDbVariablesDialog::DuckDbVariablesDialog(DuckDbManager &manager, const QString &projectPath, const ResultRows &rows,
                                             const DuckDbVariablesDialogOptions &options, QWidget *parent)
    : QDialog(parent), manager_(manager), projectPath_(projectPath), rows_(rows), options_(options) {
    setObjectName(QStringLiteral("duckDbVariablesDialog"));
    // The view is worked out once, here, and later rebuilds read it again. Only showAll_ changes
    // afterwards, starting from the view's initial setting.
    view_ = variablesDialogView(rows_, options_.featuredNames, options_.preferFeaturedOnly);
    showAll_ = view_.initialShowAll;
    setWindowTitle(view_.title);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(view_.title);
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    if (!view_.subtitle.isEmpty())
        layout->addWidget(mutedLine(view_.subtitle));
    auto *box = new QWidget;
    // The fixed size keeps the dialog from jumping when the body is swapped between a message, a
    // filtered table and the full table.
    box->setFixedSize(720, 480);
    body_ = new QVBoxLayout(box);
    body_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    auto *buttons = new QHBoxLayout;
    deleteAll_ = new QPushButton(MaterialIcons::icon(QStringLiteral("delete"), ThemeHelper::getErrorColor()),
                                 QStringLiteral("Delete all"));
    deleteAll_->setObjectName(QStringLiteral("deleteAllButton"));
    // A button with auto default becomes the one Enter presses once it has focus. Turning that off
    // here and making Close the default keeps Enter from starting a deletion.
    deleteAll_->setAutoDefault(false);
    deleteAll_->setFlat(true);
    // A single colour in the style sheet would hold for the disabled state too, so each state has
    // its own rule. HexArgb keeps the alpha of the disabled colour, which the plain name() would
    // drop.
    deleteAll_->setStyleSheet(
        QStringLiteral("QPushButton:enabled{color:%1;}QPushButton:disabled{color:%2;}")
            .arg(ThemeHelper::getErrorColor().name(), ThemeHelper::getDisabledTextColor().name(QColor::HexArgb)));
    close_ = new QPushButton(QStringLiteral("Close"));
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setDefault(true);
    buttons->addWidget(deleteAll_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(deleteAll_, &QPushButton::clicked, this, [this] { deleteAll(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // Must come after both buttons are made and body_ is set, because the rebuild enables or
    // disables the buttons and adds to that layout.
    rebuildBody();
}

// Replaces everything between the title and the buttons according to rows_, showAll_ and busy_.
// Whoever changes one of these calls it afterwards. It ends in one of three ways: a centred
// message, the plain table of all rows, or the table with hints for a run's featured names.
void DuckDbVariablesDialog::rebuildBody() {
    // Deletion is deferred because the rebuild can be started by the click of a button inside the
    // old content, which must outlive its own signal.
    if (bodyContent_)
        bodyContent_->deleteLater();
    // Both pointed into the content that is going away, and the paths that return early below do
    // not set them again.
    table_ = nullptr;
    showAllButton_ = nullptr;
    bodyContent_ = new QWidget;
    auto *column = new QVBoxLayout(bodyContent_);
    column->setContentsMargins(0, 0, 0, 0);
    body_->addWidget(bodyContent_);
    deleteAll_->setEnabled(!busy_ && !rows_.isEmpty());
    close_->setEnabled(!busy_);

    auto centred = [column](const QString &text) {
        auto *label = new QLabel(text);
        label->setObjectName(QStringLiteral("variablesMessage"));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label, 1);
    };
    if (rows_.isEmpty()) {
        centred(QStringLiteral("No variables initiated during this session"));
        return;
    }
    // Without featured names there is nothing to filter or highlight, so the notice, the hint and
    // the button to widen the view are all left out.
    if (options_.featuredNames.isEmpty()) {
        fillTable(rows_);
        column->addWidget(table_, 1);
        return;
    }
    if (view_.notice) {
        auto *notice = new QLabel(*view_.notice);
        notice->setWordWrap(true);
        notice->setStyleSheet(QStringLiteral("background:%1;border-radius:6px;padding:8px;")
                                  .arg(AppTheme::current().scheme.primaryContainer.name()));
        column->addWidget(notice);
    }
    if (options_.contextHint)
        column->addWidget(mutedLine(*options_.contextHint));
    column->addWidget(mutedLine(showAll_ ? QStringLiteral("Variables from this run are highlighted.")
                                         : QStringLiteral("Showing only variables from this run. Rows with a tinted "
                                                          "background match the names below; open \"Show all session "
                                                          "variables\" to see everything.")));
    if (canExpandToAllVariables(rows_, options_.featuredNames, showAll_)) {
        showAllButton_ =
            new QPushButton(MaterialIcons::icon(QStringLiteral("unfold_more"), ThemeHelper::getPrimaryColor()),
                            QStringLiteral("Show all session variables"));
        showAllButton_->setObjectName(QStringLiteral("showAllButton"));
        showAllButton_->setFlat(true);
        // Widening goes one way: nothing here sets showAll_ back to false, so the full list stays
        // until the dialog closes, also across a deletion.
        connect(showAllButton_, &QPushButton::clicked, this, [this] {
            showAll_ = true;
            rebuildBody();
        });
        column->addWidget(showAllButton_, 0, Qt::AlignLeft);
    }
    const ResultRows shown = variablesDisplayRows(rows_, options_.featuredNames, showAll_);
    // The filter can leave nothing although the session has variables, for example when none of
    // the featured names is set. fillTable reads the first row, so it must not be reached with an
    // empty list.
    if (shown.isEmpty()) {
        centred(QStringLiteral("No variables match this filter"));
        return;
    }
    fillTable(shown);
    column->addWidget(table_, 1);
}

// Builds table_ but leaves it without a parent; the caller adds it to the column. The rows must
// not be empty, since the columns are taken from the keys of the first row and then used for every
// row.
void DuckDbVariablesDialog::fillTable(const ResultRows &rows) {
    const QStringList keys = keysInDisplayOrder(rows.first());
    table_ = new QTableWidget(rows.size(), keys.size());
    table_->setObjectName(QStringLiteral("variablesTable"));
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headings;
    for (int i = 0; i < keys.size(); ++i)
        headings << headingForVariablesColumn(i);
    table_->setHorizontalHeaderLabels(headings);
    QFont headerFont = table_->horizontalHeader()->font();
    headerFont.setWeight(QFont::DemiBold);
    table_->horizontalHeader()->setFont(headerFont);
    const QList<int> flexes = variablesColumnFlexes(keys);
    // The body is 720 wide, which leaves 20 beside the columns for the vertical scroll bar that is
    // always shown.
    const int width = 700;
    int sum = 0;
    for (int flex : flexes)
        sum += flex;
    for (int i = 0; i < flexes.size(); ++i)
        table_->setColumnWidth(i, sum > 0 ? width * flexes.at(i) / sum : 100);
    table_->horizontalHeader()->setStretchLastSection(true);
    QColor tint = AppTheme::current().scheme.primaryContainer;
    tint.setAlphaF(0.55);

    for (int r = 0; r < rows.size(); ++r) {
        const ResultRow &row = rows.at(r);
        // Checked per row even in the filtered view, so that the highlight is the same before and
        // after the view is widened.
        const bool featured = !options_.featuredNames.isEmpty() && rowMatchesFeaturedSet(row, options_.featuredNames);
        for (int c = 0; c < keys.size(); ++c) {
            const QVariant value = row.value(keys.at(c));
            // Null and invalid values both become an empty text, so a value cell of that kind gets
            // no copy button further down.
            const QString raw = value.isValid() && !value.isNull() ? value.toString() : QString();
            // Only the second column is formatted, and raw is kept beside it: a value of 1234567
            // is shown with separators, while its copy button puts 1234567 on the clipboard.
            const QString text = c == 1 ? formatNumericWithThousandsSeparators(raw) : raw;
            auto *cell = new QWidget;
            cell->setObjectName(QStringLiteral("variableCell"));
            cell->setAttribute(Qt::WA_StyledBackground, true);
            if (featured)
                cell->setStyleSheet(QStringLiteral("#variableCell{background:%1;}").arg(tint.name(QColor::HexArgb)));
            auto *line = new QHBoxLayout(cell);
            line->setContentsMargins(6, 0, 2, 0);
            auto *label = new QLabel(text);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QFont font = label->font();
            font.setPixelSize(14);
            font.setWeight(featured && isVariableNameColumn(keys, c) ? QFont::Bold : QFont::Normal);
            label->setFont(font);
            line->addWidget(label, 1);
            QString copyText, copyLabel, tooltip;
            if (isVariableNameColumn(keys, c)) {
                copyText = normalizeVariableName(raw);
                copyLabel = QStringLiteral("variable name");
                tooltip = QStringLiteral("Copy variable name");
            } else if (isVariableValueColumn(keys, c)) {
                copyText = raw; // the unformatted value
                copyLabel = QStringLiteral("value");
                tooltip = QStringLiteral("Copy value");
            }
            if (!copyText.isEmpty()) {
                auto *copy = new QToolButton;
                copy->setIcon(
                    MaterialIcons::icon(QStringLiteral("content_copy"), ThemeHelper::getSecondaryTextColor()));
                copy->setToolTip(tooltip);
                copy->setAccessibleName(tooltip);
                copy->setAutoRaise(true);
                connect(copy, &QToolButton::clicked, this,
                        [this, copyLabel, copyText] { copyToClipboard(this, copyLabel, copyText); });
                line->addWidget(copy);
            }
            auto *item = new QTableWidgetItem(text); // for keyboard search and accessibility
            // The cell widget lies over the item and its background may be see-through, so visible
            // item text would appear a second time behind the label.
            item->setForeground(Qt::transparent);
            table_->setItem(r, c, item);
            table_->setCellWidget(r, c, cell);
        }
    }
    table_->resizeRowsToContents();
}

// Resets the session's variables and lists what is left. With confirmed set the question is
// skipped; without it, Cancel is both the default and the Escape answer. An empty list or a reset
// already under way makes the call do nothing.
void DuckDbVariablesDialog::deleteAll(bool confirmed) {
    if (rows_.isEmpty() || busy_)
        return;
    if (!confirmed) {
        QMessageBox box(
            QMessageBox::NoIcon, QStringLiteral("Delete all session variables?"),
            QStringLiteral("This runs RESET VARIABLE for each variable listed in this dialog (plain session "
                           "names only; flow names like vAvg.Task002 are left unchanged). This cannot be undone."),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("deleteAllVariablesDialog"));
        QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *yes = box.addButton(QStringLiteral("Delete all"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        // The question runs its own event loop, in which the variables dialog may have been
        // closed. In that case nothing is reset, even if the answer was yes.
        if (box.clickedButton() != yes || !isVisible())
            return;
    }
    busy_ = true;
    deleteAll_->setEnabled(false);
    close_->setEnabled(false);
    try {
        const VariableResetOutcome outcome = resetAllSessionVariables(manager_, projectPath_);
        // The rows are read again rather than cleared, because some variables can remain, such as
        // those whose reset failed. If the load throws, rows_ keeps its former content.
        rows_ = loadSessionVariableRows(manager_, projectPath_);
        // Cleared before the rebuild, which derives the state of both buttons from busy_ and would
        // otherwise leave them disabled.
        busy_ = false;
        rebuildBody();
        if (!outcome.failures.isEmpty())
            Notice::show(this, resetFailuresNotice(outcome.failures), ThemeHelper::getWarningColor());
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Could not reset variables: ") + errorText(error),
                     ThemeHelper::getErrorColor());
    }
    // Reached after success and after a caught exception alike, so a failed reset does not leave
    // the dialog locked with Close disabled.
    busy_ = false;
    deleteAll_->setEnabled(!rows_.isEmpty());
    close_->setEnabled(true);
}

// Loads the rows before the dialog is built, so a failed load shows only a notice on the context
// widget. An empty project path, or a context that is null, hidden or destroyed by the time the
// rows are there, ends the call without a dialog.
void showDuckDbVariablesDialog(QWidget *context, DuckDbManager &manager, const QString &projectPath,
                               const DuckDbVariablesDialogOptions &options) {
    if (projectPath.isEmpty())
        return;
    QPointer<QWidget> guard(context);
    ResultRows rows;
    try {
        rows = loadSessionVariableRows(manager, projectPath);
    } catch (const std::exception &error) {
        if (guard && guard->isVisible())
            Notice::show(context, QStringLiteral("Could not load variables: ") + errorText(error),
                         ThemeHelper::getErrorColor());
        return;
    }
    if (!guard || !guard->isVisible())
        return;
    DuckDbVariablesDialog dialog(manager, projectPath, rows, options, context);
    dialog.exec();
}

// ---- the insert picker ----

DuckDbVariablesInsertPickerDialog::DuckDbVariablesInsertPickerDialog(DuckDbManager &manager, const QString &projectPath,
                                                                     QWidget *parent)
    : QDialog(parent), manager_(manager), projectPath_(projectPath.trimmed()) {
    setObjectName(QStringLiteral("variableInsertPicker"));
    setWindowTitle(QStringLiteral("Insert variable"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title);
    auto *content = new QWidget;
    content->setFixedSize(480, 440);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search…"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search"), ThemeHelper::getSecondaryTextColor()),
                       QLineEdit::LeadingPosition);
    column->addWidget(search_);
    stack_ = new QStackedWidget;
    message_ = new QLabel;
    message_->setObjectName(QStringLiteral("pickerMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("pickerList"));
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);
    layout->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    // Otherwise Enter in the search field would press Cancel, as the dialog's only auto default
    // button, and close the picker.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(search_, &QLineEdit::textChanged, this, &DuckDbVariablesInsertPickerDialog::applySearch);
    // Wraps the variable's name in double braces, so a pick of vAvg yields {{vAvg}}. The text is
    // stored before accept() because the caller reads it as soon as exec() returns.
    const auto choose = [this](QListWidgetItem *item) {
        chosen_ = QStringLiteral("{{") + item->data(Qt::UserRole).toString() + QStringLiteral("}}");
        accept();
    };
    connect(list_, &QListWidget::itemClicked, this, choose);
    // Activation covers the keyboard, such as Enter on the current row. Where a click also counts
    // as activation, the second call only stores the same text again.
    connect(list_, &QListWidget::itemActivated, this, choose);
    search_->setFocus();
    // Comes last because loading writes to the message label and the stack, which must exist by
    // then.
    load();
}

// Shows the loading message, fetches the rows in the background and then hands over to
// applySearch. loading_ is set first, so text typed in the meantime does not touch the list.
void DuckDbVariablesInsertPickerDialog::load() {
    loading_ = true;
    message_->setText(QStringLiteral("Loading variables…"));
    ThemeHelper::useSecondaryText(message_);
    stack_->setCurrentWidget(message_);
    // Read off the window's thread: during a run the session's connection is busy with the running statement,
    // and the window would wait for it.
    using Loaded = std::pair<QList<VariablePickRow>, QString>;
    runInBackground<Loaded>(
        this,
        [manager = manager_.share(), path = projectPath_] {
            try {
                manager->ensureOpen(path);
                return Loaded{variablePickRows(manager->query(QStringLiteral("SELECT * FROM duckdb_variables()"))), {}};
            } catch (const std::exception &error) {
                return Loaded{{}, errorText(error)};
            }
        },
        [this](std::optional<Loaded> loaded, const QString &failure) {
            // Has to be cleared before applySearch below, which returns at once while it is set.
            // That call also applies whatever was typed during loading, since it reads the search
            // field itself.
            loading_ = false;
            const QString error = loaded ? loaded->second : failure;
            if (!loaded || !error.isEmpty()) {
                // Nothing here resets this flag, so the error message stays in place until the
                // picker is closed, and the search field is disabled to match.
                failed_ = true;
                message_->setText(QStringLiteral("Could not load variables:\n") + error);
                message_->setStyleSheet(QStringLiteral("color:#B71C1C;"));
                search_->setEnabled(false);
                stack_->setCurrentWidget(message_);
                return;
            }
            rows_ = loaded->first;
            applySearch();
        });
}

// Rebuilds the list from rows_ for the current search text, or shows a message in its place. It
// tells apart a session without variables, a search without matches, and a filter that returns
// nothing for a blank search.
void DuckDbVariablesInsertPickerDialog::applySearch() {
    if (failed_ || loading_)
        return; // the list follows the search once it is there
    list_->clear();
    ThemeHelper::useSecondaryText(message_);
    if (rows_.isEmpty()) {
        message_->setText(QStringLiteral("No variables in this session (duckdb_variables() is empty)."));
        stack_->setCurrentWidget(message_);
        return;
    }
    const QList<VariablePickRow> shown = filterVariablePickRows(rows_, search_->text());
    if (shown.isEmpty()) {
        message_->setText(search_->text().trimmed().isEmpty() ? QStringLiteral("No variables.")
                                                              : QStringLiteral("No matches."));
        stack_->setCurrentWidget(message_);
        return;
    }
    for (const VariablePickRow &row : shown) {
        const QString detail = variablePickRowDetail(row);
        auto *item = new QListWidgetItem;
        // The items carry no display text, so the name is kept under UserRole, where the choice
        // handler reads it, and screen readers get their own text.
        item->setData(Qt::UserRole, row.name);
        item->setData(Qt::AccessibleTextRole, detail.isEmpty() ? row.name : row.name + QStringLiteral(", ") + detail);
        item->setToolTip(row.value);
        // The name as the title, the type and value in small grey text under it.
        auto *lines = new QWidget;
        auto *column = new QVBoxLayout(lines);
        column->setContentsMargins(8, 4, 8, 4);
        column->setSpacing(1);
        column->addWidget(new QLabel(row.name));
        if (!detail.isEmpty()) {
            auto *small = new QLabel(detail);
            QFont font = small->font();
            font.setPixelSize(12);
            small->setFont(font);
            ThemeHelper::useSecondaryText(small);
            column->addWidget(small);
        }
        // Lets clicks pass through to the list, whose itemClicked signal makes the choice.
        lines->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The list does not measure the widget set on an item. Without this hint the row would be
        // sized for an item with no text, and the two lines would be cut off.
        item->setSizeHint(lines->sizeHint());
        list_->addItem(item);
        list_->setItemWidget(item, lines);
    }
    stack_->setCurrentWidget(list_);
}

// Returns the chosen placeholder, or nullopt when the path is blank or the picker is cancelled.
std::optional<QString> showDuckDbVariablesInsertPickerDialog(QWidget *context, const QString &projectPath) {
    if (projectPath.trimmed().isEmpty())
        return std::nullopt;
    DuckDbVariablesInsertPickerDialog dialog(DuckDbManager::instance(), projectPath, context);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

// The picker handed over is the function above, which opens no dialog for a blank project path, so
// a field without a project gets nothing inserted from it.
SecretAwareVariableF2Scope *installDuckDbVariableF2Scope(QLineEdit *field, const std::optional<QString> &projectPath) {
    auto *scope = new SecretAwareVariableF2Scope(field, projectPath);
    scope->setPicker(&showDuckDbVariablesInsertPickerDialog);
    scope->setTakesKeysWithoutProject(true);
    return scope;
}

} // namespace kto
