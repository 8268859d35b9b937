/*
 * Shows a table chooser above the fields of the chosen table, redrawing its widgets from the state
 * held in the model. The constructor draws the initial state, and loadTables must then be called
 * to start the work. A finished table load may name a table, which leads straight to a field load,
 * as can a pick in the chooser. Both loads mark the model as loading, refresh, query in the
 * background, hand the result or an error text to the model and refresh again.
 */
#include "editors/open_table_editor.h"

#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/progress_ring.h"
#include "widgets/rebuilt_layout.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QWidget *progress() {
    auto *ring = new ProgressRing(24, 3, ThemeHelper::getPrimaryColor());
    ring->setObjectName(QStringLiteral("loadingIndicator"));
    return ring;
}

// Builds rich text, so the name and type are escaped to keep characters such as < from being read
// as markup. A field Amount of type Numeric with 2 decimals reads "Amount (Numeric, 2 decimals)".
// The three-argument arg() replaces its markers in one pass, so a name containing %2 stays as it
// is.
QString fieldLine(const AclField &field, const QString &grey) {
    QString detail = field.type();
    if (field.decimals())
        detail += QStringLiteral(", ") + QString::number(*field.decimals()) + QStringLiteral(" decimals");
    return QStringLiteral(
               "<span style=\"font-weight:500\">%1</span><span style=\"color:%2; font-size:small\"> (%3)</span>")
        .arg(field.name().toHtmlEscaped(), grey, detail.toHtmlEscaped());
}

} // namespace

// The returned list has no parent, so the caller must put it into a layout or otherwise take
// ownership. Rows appear in the order of the fields.
QListWidget *taskEditorFieldList(const FieldList &fields, bool strikeIgnored) {
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("taskEditorFieldList"));
    list->setFixedHeight(150);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 4px; }")
                            .arg(ThemeHelper::getPrimaryBorderColor().name()));
    const QString grey = ThemeHelper::getSecondaryTextColor().name();
    for (const AclField &field : fields) {
        auto *item = new QListWidgetItem(list);
        auto *label = new QLabel(fieldLine(field, grey));
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(6, 2, 6, 2);
        // An ignored field is both struck through and faded: the alpha of 115 out of 255 is about
        // 45 percent of the normal text colour.
        if (strikeIgnored && field.type() == QLatin1String("Ignore")) {
            label->setText(QStringLiteral("<s>") + label->text() + QStringLiteral("</s>"));
            label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, 115);")
                                     .arg(ThemeHelper::getPrimaryTextColor().red())
                                     .arg(ThemeHelper::getPrimaryTextColor().green())
                                     .arg(ThemeHelper::getPrimaryTextColor().blue()));
        }
        // A list item doesn't take its height from the widget set on it, so the hint is copied by
        // hand, after the text has its final form.
        item->setSizeHint(label->sizeHint());
        list->setItemWidget(item, label);
    }
    return list;
}

OpenTableEditor::OpenTableEditor(DuckDbManager &manager, OpenTableEditorModel model, QWidget *parent)
    : QWidget(parent), manager_(manager), model_(std::move(model)) {
    setObjectName(QStringLiteral("openTableEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    chooserArea_ = new QVBoxLayout;
    fieldsArea_ = new QVBoxLayout;
    column->addLayout(chooserArea_);
    column->addLayout(fieldsArea_);
    column->addStretch();
    refresh();
}

// Starts a load and returns at once; the result arrives in the second lambda. The first refresh
// shows the progress ring in place of the chooser.
void OpenTableEditor::loadTables() {
    model_.beginTableLoad();
    refresh();
    const OpenTableSource source = model_.source();
    // The worker gets its own shared pointer to the manager and a copy of the source, so it reads
    // neither the model nor this widget while the user interface goes on using them.
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    runInBackground<OpenTableEditorModel::TableList>(
        this, [manager, source] { return OpenTableEditorModel::loadTables(*manager, source); },
        [this](std::optional<OpenTableEditorModel::TableList> list, const QString &error) {
            // A missing list means that the background call failed. It is turned into an empty
            // list with an error text, so the model handles both outcomes through one path. The
            // returned name, if there is one, is the table whose fields are loaded next.
            const std::optional<QString> next = model_.finishTableLoad(
                list ? *list : OpenTableEditorModel::TableList{{}, QStringLiteral("Error loading tables: ") + error});
            refresh();
            if (next)
                loadFields(*next);
        });
}

void OpenTableEditor::loadFields(const QString &table) {
    model_.beginFieldLoad();
    refresh();
    const OpenTableSource source = model_.source();
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    runInBackground<OpenTableEditorModel::FieldLoad>(
        this, [manager, source, table] { return OpenTableEditorModel::loadFields(*manager, source, table); },
        [this](std::optional<OpenTableEditorModel::FieldLoad> load, const QString &error) {
            // As with the tables, a failure becomes a load without fields that carries an error
            // text.
            model_.finishFieldLoad(
                load ? *load : OpenTableEditorModel::FieldLoad{{}, QStringLiteral("Error loading fields: ") + error});
            refresh();
        });
}

// Rebuilds both areas from the model and ends by emitting changed(), so listeners are told after
// the new widgets stand. The constructor also comes through here, before anything can be connected
// to that signal.
void OpenTableEditor::refresh() {
    clearRebuiltLayout(chooserArea_);
    clearRebuiltLayout(fieldsArea_);
    chooser_ = nullptr;
    const QString grey = ThemeHelper::getSecondaryTextColor().name();
    // The order of these branches decides what wins: a running table load hides an earlier error,
    // and an error hides the text for an empty list. Only the last branch creates a chooser, which
    // is why chooser_ was reset to null above.
    if (model_.tablesLoading()) {
        chooserArea_->addWidget(progress(), 0, Qt::AlignLeft);
    } else if (!model_.errorText().isEmpty()) {
        auto *error = new QLabel(model_.errorText());
        error->setObjectName(QStringLiteral("openTableError"));
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
        chooserArea_->addWidget(error);
    } else if (model_.tables().isEmpty()) {
        auto *empty = new QLabel(model_.emptyListText());
        empty->setObjectName(QStringLiteral("openTableEmpty"));
        QFont italic = empty->font();
        italic.setItalic(true);
        empty->setFont(italic);
        chooserArea_->addWidget(empty);
    } else {
        auto *label = new QLabel(QStringLiteral("Select Table:"));
        chooserArea_->addWidget(label);
        auto *caption = new QLabel(model_.chooserCaption());
        caption->setObjectName(QStringLiteral("openTableChooserCaption"));
        QFont captionFont = caption->font();
        captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
        caption->setFont(captionFont);
        caption->setStyleSheet(QStringLiteral("color: %1;").arg(grey));
        chooserArea_->addWidget(caption);
        chooser_ = new QComboBox;
        chooser_->setObjectName(QStringLiteral("openTableChooser"));
        chooser_->setAccessibleName(model_.chooserCaption());
        // The width hint rests on 10 characters instead of the longest table name, so a long name
        // can't force the dialog wider. Names cut off in the popup can be read in full in their
        // tooltips.
        chooser_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        chooser_->setMinimumContentsLength(10);
        chooser_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        chooser_->view()->setTextElideMode(Qt::ElideRight);
        for (const QString &name : model_.tables()) {
            chooser_->addItem(name);
            chooser_->setItemData(chooser_->count() - 1, name, Qt::ToolTipRole);
        }
        // If the selected table isn't in the list, indexOf gives -1 and the box shows no choice.
        chooser_->setCurrentIndex(int(model_.tables().indexOf(model_.selectedTable())));
        // The activated signal comes from a user's pick, not from setCurrentIndex above, so
        // redrawing the chooser doesn't start another field load. The model decides whether the
        // pick needs one.
        connect(chooser_, &QComboBox::activated, this, [this](int index) {
            if (const std::optional<QString> next = model_.selectTable(model_.tables().value(index)))
                loadFields(*next);
        });
        chooserArea_->addWidget(chooser_);
    }
    // This part is independent of the chooser above, which stays visible while fields load. With
    // no load running and no fields, the area is left empty.
    if (model_.fieldsLoading()) {
        fieldsArea_->addWidget(new QLabel(QStringLiteral("Loading table fields...")));
        fieldsArea_->addWidget(progress(), 0, Qt::AlignLeft);
    } else if (!model_.fields().isEmpty()) {
        auto *heading = new QHBoxLayout;
        auto *title = new QLabel(QStringLiteral("Table Fields:"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *count = new QLabel(QString::number(model_.fields().size()) + QStringLiteral(" fields"));
        count->setObjectName(QStringLiteral("openTableFieldCount"));
        QFont small = count->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        count->setFont(small);
        count->setStyleSheet(QStringLiteral("color: %1;").arg(grey));
        heading->addWidget(title);
        heading->addStretch();
        heading->addWidget(count);
        fieldsArea_->addLayout(heading);
        fieldsArea_->addWidget(taskEditorFieldList(model_.fields(), false));
    }
    emit changed();
}

// The session must have a task, as the pointer is dereferenced without a test. The dialog lives on
// the stack and exec() blocks, so the save handler may capture the local variables by reference.
void showOpenTableEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const OpenTableSource source{session.mode(), session.aclProjectPath(), session.projectDatabasePath()};
    QDialog dialog(session.page());
    dialog.setObjectName(QStringLiteral("openTableEditorDialog"));
    auto *editor = new OpenTableEditor(session.manager(), OpenTableEditorModel(task.name, task.inputData, source));
    const TaskEditorFrame frame = buildTaskEditorFrame(dialog, session, task.name, editor, 720, 0.8);
    // The minimum is capped by the maximum width: with a maximum of 500 it becomes 500, not 560.
    dialog.setMinimumWidth(std::min(560, dialog.maximumWidth()));
    QObject::connect(frame.saveButton, &QPushButton::clicked, &dialog, [&] {
        session.save(editor->model().saveResult());
        dialog.accept();
    });
    // Started before exec(), so the dialog opens with the progress ring already showing.
    editor->loadTables();
    dialog.exec();
}

} // namespace kto
