#include "editors/field_variable_f2_scope.h"

#include "formula/field_variable_picker_model.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/text_field_edits.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

namespace kto {

FieldVariableF2Scope::FieldVariableF2Scope(QWidget *field, Options options)
    : QObject(field), field_(field), options_(std::move(options)) {
    field->installEventFilter(this);
}

FieldVariableF2Scope *FieldVariableF2Scope::attach(QWidget *field, Options options) {
    return new FieldVariableF2Scope(field, std::move(options));
}

namespace {

// The table's own roles: a row's insert text (empty on heading rows).
constexpr int kInsertRole = Qt::UserRole;

QColor over(const QColor &top, double opacity, const QColor &base) {
    return QColor::fromRgbF(top.redF() * opacity + base.redF() * (1 - opacity),
                            top.greenF() * opacity + base.greenF() * (1 - opacity),
                            top.blueF() * opacity + base.blueF() * (1 - opacity));
}

// A row of `texts` from column 0; with fewer texts than columns the last one spans the rest, so a
// two-column section keeps its proportions in the three-column table.
void addTableRow(QTableWidget *table, const QStringList &texts, const std::function<void(QTableWidgetItem *)> &style) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < texts.size(); ++column) {
        auto *item = new QTableWidgetItem(texts[column]);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        style(item);
        table->setItem(row, column, item);
    }
    if (texts.size() < table->columnCount() && !texts.isEmpty())
        table->setSpan(row, texts.size() - 1, 1, table->columnCount() - texts.size() + 1);
}

// Column weights: two columns 42/58, three 32/46/22; the table takes three when any section has three.
void fitColumns(QTableWidget *table, bool threeColumns) {
    const int width = table->viewport()->width();
    const QList<double> weights = threeColumns ? QList<double>{0.32, 0.46, 0.22} : QList<double>{0.42, 0.58, 0.0};
    int used = 0;
    for (int column = 0; column < 2; ++column) {
        const int w = int(width * weights[column]);
        table->setColumnWidth(column, w);
        used += w;
    }
    table->setColumnWidth(2, std::max(0, width - used));
}

class PickerTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    bool threeColumns = true;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QTableWidget::resizeEvent(event);
        fitColumns(this, threeColumns);
        resizeRowsToContents();
    }
};

bool isChoiceRow(const QTableWidget *table, int row) {
    const QTableWidgetItem *item = table->item(row, 0);
    return item && !item->data(kInsertRole).toString().isEmpty();
}

// Moves the current row by `step` choice rows, over the heading rows, stopping at either end.
void moveCurrent(QTableWidget *table, int step) {
    int row = table->currentRow();
    for (int next = row + (step > 0 ? 1 : -1); next >= 0 && next < table->rowCount() && step != 0;
         next += (step > 0 ? 1 : -1))
        if (isChoiceRow(table, next)) {
            row = next;
            step += step > 0 ? -1 : 1;
        }
    if (row >= 0) {
        table->setCurrentCell(row, 0);
        table->scrollToItem(table->item(row, 0));
    }
}

void selectFirstChoice(QTableWidget *table) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (isChoiceRow(table, row)) {
            table->setCurrentCell(row, 0);
            return;
        }
}

// Fills the table from the model's view, one section after another: a heading, the column headings and
// the rows; the message page stands in when nothing is listed.
void showPickerView(const FieldVariablePickerView &view, QStackedWidget *stack, QLabel *message, PickerTable *table,
                    const std::function<void(int row)> &choose) {
    table->clearSpans();
    table->setRowCount(0);
    if (view.sections.isEmpty()) {
        message->setText(view.emptyText);
        stack->setCurrentWidget(message);
        return;
    }
    const QColor surface = ThemeHelper::getSurfaceBackgroundColor();
    const QColor onSurface = ThemeHelper::getPrimaryTextColor();
    const QColor headingBackground = over(onSurface, 0.06, surface);
    QFont headingFont = AppTheme::font(TextRole::titleSmall);
    headingFont.setWeight(QFont::Bold);
    QFont columnFont = table->font();
    columnFont.setWeight(QFont::DemiBold);
    const QIcon copy = MaterialIcons::icon(QStringLiteral("content_copy"),
                                           over(AppTheme::current().scheme.onSurfaceVariant, 0.45, surface));
    table->threeColumns = false;
    for (const FieldVariablePickerSection &section : view.sections)
        table->threeColumns = table->threeColumns || section.columns.size() > 2;
    for (const FieldVariablePickerSection &section : view.sections) {
        const auto notChosen = [&](QTableWidgetItem *item) { item->setFlags(Qt::ItemIsEnabled); };
        addTableRow(table, {section.heading}, [&](QTableWidgetItem *item) {
            notChosen(item);
            item->setFont(headingFont);
            item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("heading"));
        });
        table->setSpan(table->rowCount() - 1, 0, 1, table->columnCount());
        addTableRow(table, section.columns, [&](QTableWidgetItem *item) {
            notChosen(item);
            item->setFont(columnFont);
            item->setBackground(headingBackground);
            item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("columns"));
        });
        for (const FieldVariablePickerEntry &entry : section.entries) {
            const QString tip =
                entry.value.isEmpty() ? entry.insertText : entry.insertText + QStringLiteral("\n") + entry.value;
            addTableRow(table, entry.cells, [&](QTableWidgetItem *item) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setData(kInsertRole, entry.insertText);
                item->setToolTip(tip);
            });
            const int row = table->rowCount() - 1;
            // The icon sits at the first cell's right edge; the item's right padding keeps the text clear of it.
            auto *holder = new QWidget;
            holder->setAttribute(Qt::WA_TranslucentBackground);
            auto *line = new QHBoxLayout(holder);
            line->setContentsMargins(0, 2, 4, 0);
            line->addStretch();
            auto *insert = new QToolButton;
            insert->setObjectName(QStringLiteral("pickerInsertIcon"));
            insert->setAutoRaise(true);
            insert->setIcon(copy);
            insert->setIconSize(QSize(14, 14));
            insert->setFixedSize(26, 26);
            insert->setToolTip(QStringLiteral("Insert at cursor"));
            insert->setFocusPolicy(Qt::NoFocus);
            QObject::connect(insert, &QToolButton::clicked, table, [choose, row] { choose(row); });
            line->addWidget(insert, 0, Qt::AlignTop);
            table->setCellWidget(row, 0, holder);
        }
    }
    fitColumns(table, table->threeColumns);
    table->resizeRowsToContents();
    selectFirstChoice(table);
    stack->setCurrentWidget(table);
}

// Arrows and Enter reach the table from the search field; typing in the table goes to the search.
class PickerKeys : public QObject {
public:
    PickerKeys(QLineEdit *search, QTableWidget *table, std::function<void(int)> choose)
        : QObject(table), search_(search), table_(table), choose_(std::move(choose)) {
        search->installEventFilter(this);
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up: moveCurrent(table_, -1); return true;
        case Qt::Key_Down: moveCurrent(table_, 1); return true;
        case Qt::Key_PageUp: moveCurrent(table_, -8); return true;
        case Qt::Key_PageDown: moveCurrent(table_, 8); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: choose_(table_->currentRow()); return true;
        default: break;
        }
        if (watched == table_ && !key->text().isEmpty() && key->text().at(0).isPrint()) {
            search_->setFocus();
            QApplication::sendEvent(search_, event);
            return true;
        }
        return false;
    }

private:
    QLineEdit *search_;
    QTableWidget *table_;
    std::function<void(int)> choose_;
};

// A click on a row chooses it and closes the picker, so the second click of a double-click would land on the
// editor beneath and take the focus from the field the choice went into. A click that comes within the
// double-click time is taken for that second one and dropped.
class DoubleClickTail : public QObject {
public:
    DoubleClickTail() {
        qApp->installEventFilter(this);
        QTimer::singleShot(QApplication::doubleClickInterval(), this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        if (type == QEvent::MouseButtonRelease) {
            if (!pressed_)
                return false;
            deleteLater();
        }
        pressed_ = true;
        return true;
    }

private:
    bool pressed_ = false;
};

PickerTable *newPickerTable() {
    auto *table = new PickerTable(0, 3);
    table->setObjectName(QStringLiteral("pickerTable"));
    QFont cells = table->font();
    cells.setPixelSize(13);
    table->setFont(cells);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setWordWrap(true);
    table->setTextElideMode(Qt::ElideRight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The theme's own selection colours, readable in both themes; the first cell leaves room for its icon.
    table->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: %2; }"
                                        "QTableWidget::item { padding: 8px 12px; border-bottom: 1px solid %3; }"
                                        "QTableWidget::item:selected { background: %4; color: %5; }")
                             .arg(ThemeHelper::getSurfaceBackgroundColor().name(),
                                  ThemeHelper::getPrimaryTextColor().name(),
                                  cssColor(withOpacity(ThemeHelper::getPrimaryBorderColor(), 0.35)),
                                  ThemeHelper::getPrimaryColor().name(), ThemeHelper::getOnPrimaryColor().name()));
    return table;
}

} // namespace

QString FieldVariableF2Scope::pick(bool variablesOnly) {
    const QString projectPath = options_.projectPath.value_or(QString()).trimmed();
    QDialog dialog(field_->window());
    dialog.setObjectName(QStringLiteral("fieldVariablePicker"));
    dialog.setWindowTitle(variablesOnly ? QStringLiteral("Insert variable")
                                        : QStringLiteral("Insert field or variable"));
    // The session's values take a wider table.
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
    // While the session is read (it waits for a statement the project is running), the fields and the known
    // variables are listed already, and a line over them says the session's own are still to come.
    auto *loadingRow = new QWidget;
    loadingRow->setObjectName(QStringLiteral("pickerSessionLoading"));
    auto *loadingLine = new QHBoxLayout(loadingRow);
    loadingLine->setContentsMargins(0, 0, 0, 0);
    auto *loadingText = new QLabel(QStringLiteral("Reading the project's session variables…"));
    ThemeHelper::useSecondaryText(loadingText);
    auto *loading = new QProgressBar;
    loading->setObjectName(QStringLiteral("pickerLoading"));
    loading->setRange(0, 0);
    loading->setTextVisible(false);
    loading->setMaximumWidth(120);
    loading->setMaximumHeight(6);
    loadingLine->addWidget(loadingText);
    loadingLine->addWidget(loading);
    loadingLine->addStretch();
    auto *message = new QLabel;
    message->setObjectName(QStringLiteral("pickerMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    ThemeHelper::useSecondaryText(message);
    PickerTable *table = newPickerTable();
    stack->addWidget(message);
    stack->addWidget(table);

    FieldVariablePickerModel model({.fields = options_.fields,
                                    .variables = options_.variables,
                                    .variablesOnly = variablesOnly,
                                    .aclMode = options_.aclForm});
    const bool readsSession = !projectPath.isEmpty();
    const std::shared_ptr<DuckDbManager> database =
        readsSession ? (options_.database ? *options_.database : DuckDbManager::instance()).share() : nullptr;
    // A run holding the project answers the read only when it ends: a busy bar would turn for the whole run.
    if (database && database->hasActiveOperation()) {
        loadingText->setText(QStringLiteral("The project is busy running: its session variables are listed when "
                                            "the run lets go of it."));
        loading->hide();
    }
    dialog.setProperty("loading", readsSession);
    loadingRow->setVisible(readsSession);
    QString chosen;
    const std::function<void(int)> choose = [&](int row) {
        if (stack->currentWidget() != table || !isChoiceRow(table, row))
            return;
        chosen = table->item(row, 0)->data(kInsertRole).toString();
        dialog.accept();
    };
    // Until the session is read an empty list waits for it rather than saying there is nothing.
    bool sessionRead = !readsSession;
    const auto refresh = [&] {
        const FieldVariablePickerView view = model.view(search->text());
        if (view.sections.isEmpty() && !sessionRead) {
            table->setRowCount(0);
            stack->setCurrentWidget(table);
            return;
        }
        showPickerView(view, stack, message, table, choose);
    };
    QObject::connect(search, &QLineEdit::textChanged, &dialog, refresh);
    bool clicked = false;
    QObject::connect(table, &QTableWidget::cellClicked, &dialog, [&](int row, int) {
        clicked = true;
        choose(row);
    });
    new PickerKeys(search, table, choose);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // Enter chooses the current row; it must never reach Cancel as the default button.
    for (QAbstractButton *button : buttons->buttons())
        if (auto *push = qobject_cast<QPushButton *>(button))
            push->setAutoDefault(false);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(search);
    column->addWidget(loadingRow);
    column->addWidget(stack, 1);
    column->addWidget(buttons);
    search->setFocus();
    refresh();
    if (readsSession) {
        // The session is read off the user-interface thread; a read that ends after the picker closed is dropped.
        runInBackground<FieldVariablePickerSession>(
            &dialog, [database, projectPath] { return FieldVariablePickerSession::read(*database, projectPath); },
            [&](const std::optional<FieldVariablePickerSession> &read, const QString &error) {
                // The row the user stands on stays current when the list grows by the session's rows.
                const int row = table->currentRow();
                const QString current =
                    row >= 0 && isChoiceRow(table, row) ? table->item(row, 0)->data(kInsertRole).toString() : QString();
                model.setSession(read.value_or(FieldVariablePickerSession{{}, error}));
                sessionRead = true;
                loadingRow->hide();
                dialog.setProperty("loading", false);
                refresh();
                for (int r = 0; !current.isEmpty() && r < table->rowCount(); ++r)
                    if (isChoiceRow(table, r) && table->item(r, 0)->data(kInsertRole).toString() == current) {
                        table->setCurrentCell(r, 0);
                        break;
                    }
            });
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (clicked)
        new DoubleClickTail;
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
    if (key->isAutoRepeat()) // a held key types on; only a fresh press opens the picker
        return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_F2) {
        insert(pick(options_.variablesOnly));
        refocus();
        return true;
    }
    // "{{" asks for a variable: the first brace is taken out and the second never typed, so a cancelled
    // picker leaves neither.
    if (options_.braceTrigger && consumeOpeningVariableBraceTrigger(field_, key)) {
        insert(pick(true));
        refocus();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kto
