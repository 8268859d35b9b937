#include "editors/duplicates_editor.h"

#include "editors/editor_widgets.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/list_row_reorder.h"
#include "widgets/material_icons.h"
#include "widgets/rebuilt_layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QString fieldLabel(const QString &name, const QString &type) {
    return type.isEmpty() ? name : name + QStringLiteral(" (") + type + QLatin1Char(')');
}

QListWidget *borderedList(const char *name, int height) {
    auto *list = new QListWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setFixedHeight(height);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                            .arg(ThemeHelper::getPrimaryBorderColor().name()));
    return list;
}

QLabel *orangeNotice(const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("duplicatesNotice"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getWarningColor().name()));
    return label;
}

QLabel *referenceHeading(bool reference) {
    auto *label = new QLabel(
        reference ? QStringLiteral("<b>Reference Fields:</b><i> (included in results, not used for matching)</i>")
                  : QStringLiteral("<b>Other Fields:</b><i> (to include in results)</i>"));
    label->setTextFormat(Qt::RichText);
    return label;
}

QScrollArea *enclosingScrollArea(QWidget *widget) {
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(up))
            return area;
    return nullptr;
}

void showMethodHelp(QWidget *parent) {
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("About match methods"),
        QStringLiteral("<b>Name / short text (Jaro–Winkler) (most commonly used)</b><br>Best default for names, "
                       "companies, cities, and short addresses. Favours matching prefixes (common in people and "
                       "vendor names).<br><br><b>Typos / edit distance (Levenshtein)</b><br>Counts "
                       "insert/delete/substitute edits (typos). Good for invoice numbers, SKUs, and free text "
                       "with misspellings.<br><br><b>Codes / same length (Hamming)</b><br>Counts position "
                       "mismatches for equal-length strings (codes, fixed IDs)."),
        QMessageBox::Close, parent);
    box.exec();
}

} // namespace

DuplicatesEditor::DuplicatesEditor(DuplicatesEditorModel model, bool embedded, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("duplicatesEditor"));
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(10);
    rebuild();
}

void DuplicatesEditor::rebuildLater(int editedRule) {
    if (editedRule >= 0)
        editedRule_ = editedRule;
    if (rebuildQueued_)
        return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildQueued_ = false;
            const int edited = std::exchange(editedRule_, -1);
            QScrollArea *area = enclosingScrollArea(this);
            const int scrolled = area ? area->verticalScrollBar()->value() : 0;
            // The widget that holds the focus is about to go; were the focus left to move on by itself, the
            // scroll area would follow it to the next control, far below.
            if (isAncestorOf(QApplication::focusWidget()))
                setFocus(Qt::OtherFocusReason);
            rebuild();
            if (area)
                QTimer::singleShot(0, this, [this, scrolled, edited] { restoreView(scrolled, edited); });
        },
        Qt::QueuedConnection);
}

void DuplicatesEditor::restoreView(int scrolled, int editedRule) {
    QScrollArea *area = enclosingScrollArea(this);
    if (!area)
        return;
    area->verticalScrollBar()->setValue(scrolled);
    if (!rules_ || editedRule < 0 || rules_->count() == 0)
        return;
    QListWidgetItem *item = rules_->item(std::min(editedRule, rules_->count() - 1));
    rules_->scrollToItem(item);
    if (QWidget *row = rules_->itemWidget(item))
        area->ensureWidgetVisible(row, 0, 8);
}

void DuplicatesEditor::rebuild() {
    clearRebuiltLayout(body_);
    auto changedAndRebuild = [this] {
        emit changed();
        rebuildLater();
    };
    // Upper row: available fields and the rules.
    auto *upper = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(editorBoldLabel(QStringLiteral("Available Fields:")));
    QListWidget *available = borderedList("duplicatesAvailableForRules", 260);
    const QColor add = ThemeHelper::getSuccessColor();
    for (const AclField &field : model_.availableFields()) {
        auto *item = new QListWidgetItem(MaterialIcons::icon(QStringLiteral("add_circle"), add),
                                         fieldLabel(field.name(), field.type()), available);
        item->setData(Qt::UserRole, field.name());
        item->setToolTip(QStringLiteral("Add duplicate rule"));
    }
    if (available->count() == 0)
        (new QListWidgetItem(QStringLiteral("No fields available"), available))->setFlags(Qt::NoItemFlags);
    connect(available, &QListWidget::itemClicked, this, [this, changedAndRebuild](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        model_.addRule(item->data(Qt::UserRole).toString());
        emit changed();
        rebuildLater(int(model_.rules().size()) - 1);
    });
    left->addWidget(available);
    left->addStretch();
    upper->addLayout(left, 35);
    auto *right = new QVBoxLayout;
    right->addWidget(editorBoldLabel(QStringLiteral("Duplicate Rules")));
    QListWidget *rules = borderedList("duplicatesRules", 260);
    rules_ = rules;
    rules->setSelectionMode(QAbstractItemView::NoSelection);
    rules->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    if (model_.rules().isEmpty()) {
        auto *item = new QListWidgetItem(QStringLiteral("No duplicate rules selected"), rules);
        QFont italic = item->font();
        italic.setItalic(true);
        item->setFont(italic);
        item->setFlags(Qt::NoItemFlags);
    } else {
        ListRowReorder::install(rules);
        int contentHeight = 8;
        for (int i = 0; i < model_.rules().size(); ++i) {
            auto *item = new QListWidgetItem(rules);
            QWidget *row = ruleRow(i);
            item->setSizeHint(row->sizeHint());
            rules->setItemWidget(item, row);
            contentHeight += row->sizeHint().height();
        }
        // The box grows with its rules from 260 up to 420, then scrolls.
        rules->setFixedHeight(std::clamp(contentHeight, 260, 420));
        connect(rules->model(), &QAbstractItemModel::rowsMoved, this,
                [this, changedAndRebuild](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                    model_.moveRule(start, to);
                    changedAndRebuild();
                });
    }
    right->addWidget(rules);
    upper->addLayout(right, 65);
    body_->addLayout(upper);

    // Reference fields.
    body_->addWidget(referenceHeading(true));
    auto *lower = new QHBoxLayout;
    auto *lowerLeft = new QVBoxLayout;
    auto *head = new QHBoxLayout;
    head->addWidget(editorBoldLabel(QStringLiteral("Available Fields:")));
    head->addStretch();
    auto *selectAll = new QPushButton(QStringLiteral("Select All"));
    selectAll->setObjectName(QStringLiteral("duplicatesSelectAll"));
    selectAll->setProperty("flat", true);
    head->addWidget(selectAll);
    lowerLeft->addLayout(head);
    QListWidget *forReference = borderedList("duplicatesAvailableForReference", 200);
    for (const AclField &field : model_.availableFields()) {
        auto *item = new QListWidgetItem(MaterialIcons::icon(QStringLiteral("add_circle"), add),
                                         fieldLabel(field.name(), field.type()), forReference);
        item->setData(Qt::UserRole, field.name());
        item->setToolTip(QStringLiteral("Add field"));
    }
    if (forReference->count() == 0)
        (new QListWidgetItem(QStringLiteral("No fields available"), forReference))->setFlags(Qt::NoItemFlags);
    connect(forReference, &QListWidget::itemClicked, this, [this, changedAndRebuild](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        model_.addReference(item->data(Qt::UserRole).toString());
        changedAndRebuild();
    });
    connect(selectAll, &QPushButton::clicked, this, [this, changedAndRebuild] {
        model_.selectAllReferences();
        changedAndRebuild();
    });
    lowerLeft->addWidget(forReference);
    lower->addLayout(lowerLeft, 35);
    auto *lowerRight = new QVBoxLayout;
    auto *refHead = new QHBoxLayout;
    refHead->addWidget(referenceHeading(true), 1);
    auto *clearAll = new QPushButton(QStringLiteral("Clear All"));
    clearAll->setObjectName(QStringLiteral("duplicatesClearAll"));
    clearAll->setProperty("flat", true);
    refHead->addWidget(clearAll);
    lowerRight->addLayout(refHead);
    QListWidget *references = borderedList("duplicatesReferences", 200);
    const QColor remove = ThemeHelper::getErrorColor();
    for (const QString &name : model_.references()) {
        auto *item =
            new QListWidgetItem(MaterialIcons::icon(QStringLiteral("remove_circle"), remove),
                                name + QStringLiteral(" (") + model_.fieldType(name) + QLatin1Char(')'), references);
        item->setToolTip(QStringLiteral("Click to remove; drag to reorder"));
    }
    if (model_.references().isEmpty())
        (new QListWidgetItem(QStringLiteral("No reference fields selected"), references))->setFlags(Qt::NoItemFlags);
    else
        ListRowReorder::install(references);
    connect(references, &QListWidget::itemClicked, this, [this, references, changedAndRebuild](QListWidgetItem *item) {
        if (item->flags() == Qt::NoItemFlags)
            return;
        model_.removeReference(references->row(item));
        changedAndRebuild();
    });
    connect(references->model(), &QAbstractItemModel::rowsMoved, this,
            [this, changedAndRebuild](const QModelIndex &, int start, int, const QModelIndex &, int to) {
                model_.moveReference(start, to);
                changedAndRebuild();
            });
    connect(clearAll, &QPushButton::clicked, this, [this, changedAndRebuild] {
        model_.clearReferences();
        changedAndRebuild();
    });
    lowerRight->addWidget(references);
    lower->addLayout(lowerRight, 65);
    body_->addLayout(lower);

    auto *scores = new QCheckBox(QStringLiteral("Include field match scores"));
    scores->setObjectName(QStringLiteral("duplicatesScores"));
    scores->setChecked(model_.includeScores());
    connect(scores, &QCheckBox::toggled, this, [this](bool on) {
        model_.setIncludeScores(on);
        emit changed();
    });
    body_->addWidget(scores);
    body_->addWidget(editorNote(QStringLiteral("Appends per-rule score/result columns (e.g. VendorName_Score)")));
    if (const QString notice = model_.notice(); !notice.isEmpty())
        body_->addWidget(orangeNotice(notice));
    body_->addStretch();
}

QWidget *DuplicatesEditor::ruleRow(int index) {
    const DuplicateFieldRule &rule = model_.rules().at(index);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("duplicateRule%1").arg(index));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(6, 4, 6, 4);
    auto *line = new QHBoxLayout;
    auto *handle = new QLabel;
    handle->setPixmap(
        MaterialIcons::pixmap(QStringLiteral("drag_indicator"), 18, ThemeHelper::getSecondaryTextColor()));
    handle->setToolTip(QStringLiteral("Drag to reorder"));
    line->addWidget(handle);
    auto *name = new QLabel(rule.field());
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name);
    const QString type = model_.fieldType(rule.field());
    if (!type.isEmpty()) {
        auto *typeLabel = editorNote(QStringLiteral("(") + type + QLatin1Char(')'));
        typeLabel->setWordWrap(false);
        line->addWidget(typeLabel);
    }
    line->addStretch();
    auto *compare = new QComboBox;
    compare->setObjectName(QStringLiteral("duplicateCompareType"));
    compare->setFixedWidth(150);
    compare->addItem(QStringLiteral("Exact Match"), QStringLiteral("exact"));
    compare->addItem(QStringLiteral("No Match"), QStringLiteral("no_match"));
    compare->addItem(QStringLiteral("Fuzzy Match"), QStringLiteral("fuzzy"));
    compare->setCurrentIndex(compare->findData(DuplicateCompareType::normalize(rule.compareType())));
    connect(compare, &QComboBox::activated, this, [this, index, compare](int at) {
        model_.setCompareType(index, compare->itemData(at).toString());
        emit changed();
        rebuildLater(index);
    });
    line->addWidget(compare);
    auto *remove = new QToolButton;
    remove->setObjectName(QStringLiteral("duplicateRuleRemove"));
    remove->setIcon(MaterialIcons::icon(QStringLiteral("remove_circle"), ThemeHelper::getErrorColor()));
    remove->setToolTip(QStringLiteral("Remove rule"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this, index] {
        model_.removeRule(index);
        emit changed();
        rebuildLater(index);
    });
    line->addWidget(remove);
    column->addLayout(line);
    if (DuplicateCompareType::normalize(rule.compareType()) == QLatin1String("fuzzy"))
        column->addWidget(fuzzyPanel(index));
    return row;
}

QWidget *DuplicatesEditor::fuzzyPanel(int index) {
    using V = DuplicatesEditorModel::FuzzyValue;
    using F = DuplicatesEditorModel::FuzzyFlag;
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("duplicateFuzzyPanel"));
    QColor tint = ThemeHelper::getPrimaryColor();
    tint.setAlpha(22);
    panel->setStyleSheet(
        QStringLiteral("QFrame#duplicateFuzzyPanel { background: rgba(%1,%2,%3,%4); border-radius: 6px; }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue())
            .arg(tint.alpha()));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(10, 6, 10, 6);
    auto *line = new QHBoxLayout;
    auto *methodColumn = new QVBoxLayout;
    methodColumn->addWidget(new QLabel(QStringLiteral("Match method")));
    auto *methodRow = new QHBoxLayout;
    auto *method = new QComboBox;
    method->setObjectName(QStringLiteral("duplicateFuzzyMethod"));
    for (const QString &choice : model_.methodChoices(index))
        method->addItem(DuplicatesEditorModel::methodLabel(choice), choice);
    const QString shown = model_.shownMethod(index);
    method->setCurrentIndex(method->findData(shown));
    method->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    method->setMinimumContentsLength(16);
    connect(method, &QComboBox::activated, this, [this, index, method](int at) {
        model_.setMethod(index, method->itemData(at).toString());
        emit changed();
        rebuildLater();
    });
    methodRow->addWidget(method, 1);
    auto *help = new QToolButton;
    help->setIcon(MaterialIcons::icon(QStringLiteral("help_outline"), ThemeHelper::getSecondaryTextColor()));
    help->setToolTip(QStringLiteral("About match methods"));
    help->setAutoRaise(true);
    connect(help, &QToolButton::clicked, this, [this] { showMethodHelp(this); });
    methodRow->addWidget(help);
    methodColumn->addLayout(methodRow);
    line->addLayout(methodColumn, 3);

    V which = V::minMatch;
    QString heading = QStringLiteral("Minimum match"), suffix = QStringLiteral("%");
    int width = 88;
    if (shown == QLatin1String("numeric_abs"))
        which = V::withinAbs, heading = QStringLiteral("Within (±)"), suffix.clear(), width = 110;
    else if (shown == QLatin1String("numeric_pct"))
        which = V::withinPercent, heading = QStringLiteral("Variance"), width = 110;
    else if (shown == QLatin1String("date_within_days"))
        which = V::withinDays, heading = QStringLiteral("Within (± days)"), suffix = QStringLiteral("days"),
        width = 110;
    auto *valueColumn = new QVBoxLayout;
    valueColumn->addWidget(new QLabel(heading));
    auto *valueRow = new QHBoxLayout;
    auto *value = new QLineEdit(model_.valueText(index, which));
    value->setObjectName(QStringLiteral("duplicateFuzzyValue"));
    value->setFixedWidth(width);
    if (which == V::withinDays)
        value->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), value));
    else if (which != V::minMatch)
        value->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), value));
    connect(value, &QLineEdit::textEdited, this, [this, index, which](const QString &text) {
        model_.typeValue(index, which, text);
        emit changed();
    });
    connect(value, &QLineEdit::editingFinished, this, [this, index, which, value] {
        const QString shownText = model_.finishValue(index, which, value->text());
        if (value->text() != shownText)
            value->setText(shownText);
        emit changed();
    });
    valueRow->addWidget(value);
    if (!suffix.isEmpty())
        valueRow->addWidget(new QLabel(suffix));
    valueColumn->addLayout(valueRow);
    line->addLayout(valueColumn);
    column->addLayout(line);
    if (!DuplicateFuzzyMethod::isNonStringMethod(shown)) {
        const std::pair<F, const char *> flags[] = {
            {F::ignoreCase, "Ignore uppercase/lowercase"},
            {F::trimSpaces, "Ignore leading and trailing spaces"},
            {F::ignoreRepeatedSpaces, "Ignore repeated spaces"},
            {F::ignorePunctuation, "Ignore punctuation"},
            {F::ignoreCompanySuffixes, "Ignore common company suffixes"},
        };
        for (const auto &entry : flags) {
            const F flag = entry.first;
            auto *box = new QCheckBox(QString::fromUtf8(entry.second));
            box->setChecked(model_.flag(index, flag));
            connect(box, &QCheckBox::toggled, this, [this, index, flag](bool on) {
                model_.setFlag(index, flag, on);
                emit changed();
            });
            column->addWidget(box);
        }
    }
    return panel;
}

// ---- ACL mode

DuplicatesTwoListEditor::DuplicatesTwoListEditor(DuplicatesTwoListModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("duplicatesTwoListEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *on = editorBoldLabel(QStringLiteral("Duplicates On:"));
    QFont big = on->font();
    big.setPointSize(16);
    on->setFont(big);
    column->addWidget(on);
    duplicates_ = new FieldPairLists(QStringLiteral("Available Fields:"), QStringLiteral("Duplicates On Fields:"),
                                     QString(), QStringLiteral("No duplicates fields selected"), 200);
    duplicates_->setObjectName(QStringLiteral("duplicatesOnLists"));
    duplicates_->selectAllButton()->hide();
    duplicates_->deselectAllButton()->hide();
    duplicates_->setTooltips(QStringLiteral("Add to duplicates fields"),
                             QStringLiteral("Click to remove; drag to reorder"));
    column->addWidget(duplicates_);
    column->addWidget(referenceHeading(false));
    others_ = new FieldPairLists(QStringLiteral("Available Fields:"), QStringLiteral("Other Fields:"), QString(),
                                 QStringLiteral("No other fields selected"), 200);
    others_->setObjectName(QStringLiteral("duplicatesOtherLists"));
    others_->deselectAllButton()->setText(QStringLiteral("Clear All"));
    others_->setTooltips(QStringLiteral("Add to other fields"), QStringLiteral("Click to remove; drag to reorder"));
    column->addWidget(others_);
    notice_ =
        orangeNotice(QStringLiteral("No Duplicates On fields selected. You can save and configure fields later."));
    column->addWidget(notice_);
    auto after = [this] {
        sync();
        emit changed();
    };
    connect(duplicates_, &FieldPairLists::addRequested, this, [this, after](const QString &name) {
        model_.addDuplicateField(name);
        after();
    });
    connect(duplicates_, &FieldPairLists::removeRequested, this, [this, after](int at) {
        model_.removeDuplicateField(at);
        after();
    });
    connect(duplicates_, &FieldPairLists::moveRequested, this, [this, after](int from, int to) {
        model_.moveDuplicateField(from, to);
        QMetaObject::invokeMethod(this, after, Qt::QueuedConnection);
    });
    connect(others_, &FieldPairLists::addRequested, this, [this, after](const QString &name) {
        model_.addOtherField(name);
        after();
    });
    connect(others_, &FieldPairLists::removeRequested, this, [this, after](int at) {
        model_.removeOtherField(at);
        after();
    });
    connect(others_, &FieldPairLists::moveRequested, this, [this, after](int from, int to) {
        model_.moveOtherField(from, to);
        QMetaObject::invokeMethod(this, after, Qt::QueuedConnection);
    });
    connect(others_, &FieldPairLists::selectAllRequested, this, [this, after] {
        model_.selectAllOthers();
        after();
    });
    connect(others_, &FieldPairLists::deselectAllRequested, this, [this, after] {
        model_.clearOthers();
        after();
    });
    sync();
}

void DuplicatesTwoListEditor::sync() {
    QList<FieldPairLists::Row> available, onRows, otherRows;
    for (const AclField &field : model_.availableFields())
        available.append({fieldLabel(field.name(), field.type()), field.name()});
    for (const QString &name : model_.duplicateFields())
        onRows.append({name + QStringLiteral(" (") + model_.fieldType(name) + QLatin1Char(')'), name});
    for (const QString &name : model_.otherFields())
        otherRows.append({name + QStringLiteral(" (") + model_.fieldType(name) + QLatin1Char(')'), name});
    duplicates_->setRows(available, onRows);
    others_->setRows(available, otherRows);
    notice_->setVisible(model_.duplicateFields().isEmpty());
}

void showDuplicatesEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    if (session.mode() == AppMode::Quindle) {
        auto *editor =
            new DuplicatesEditor(DuplicatesEditorModel(task.name, task.inputData, task.getPrimaryInputFields()), false);
        runTaskEditorDialog(session, editor, {.maxWidth = 1100, .heightFraction = 0.9, .gap = 16, .minWidth = 900},
                            QStringLiteral("duplicatesEditorDialog"));
        return;
    }
    auto *editor =
        new DuplicatesTwoListEditor(DuplicatesTwoListModel(task.name, task.inputData, task.getPrimaryInputFields()));
    runTaskEditorDialog(session, editor, {.maxWidth = 800, .heightFraction = 0.95, .gap = 16, .minWidth = 760},
                        QStringLiteral("duplicatesEditorDialog"));
}

} // namespace kto
