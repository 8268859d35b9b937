/*
 * Lets the user pick a field, an output type and a date format, and returns the resulting
 * expression as text. The model holds the choices, and the preview, the Insert button and the
 * format panel are redrawn from it. Changing the field or type also runs a suggestion, which loads
 * samples of the field in the background and passes them to the model. A generation counter ties
 * each answer to its request, and the format panel is replaced whenever more than typed text has
 * changed.
 */
#include "editors/parse_date_helper_dialog.h"

#include "editors/date_format_picker_panel.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

ParseDateHelperDialog::ParseDateHelperDialog(DuckDbManager &manager, ParseDateHelperModel model, QWidget *parent)
    : QDialog(parent), manager_(manager), model_(std::move(model)) {
    setObjectName(QStringLiteral("parseDateHelperDialog"));
    setWindowTitle(QStringLiteral("Parse to date"));
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget;
    column->setFixedWidth(480);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *intro =
        new QLabel(QStringLiteral("Build a date/datetime expression from a source field and format mask, then "
                                  "insert it into your formula."));
    intro->setWordWrap(true);
    intro->setFont(AppTheme::font(TextRole::bodySmall));
    layout->addWidget(intro);

    layout->addWidget(new QLabel(QStringLiteral("Source field")));
    field_ = new QComboBox;
    field_->setObjectName(QStringLiteral("parseDateSourceField"));
    field_->addItems(model_.fieldNames());
    field_->setEnabled(!model_.fieldNames().isEmpty());
    // Without a chosen field the index is -1, which leaves the box blank.
    field_->setCurrentIndex(model_.fieldName() ? int(model_.fieldNames().indexOf(*model_.fieldName())) : -1);
    connect(field_, &QComboBox::activated, this, [this](int index) {
        model_.setFieldName(field_->itemText(index));
        refreshPreview();
        runSuggestion();
    });
    layout->addWidget(field_);

    auto *heading = new QLabel(QStringLiteral("Output type"));
    heading->setFont(AppTheme::font(TextRole::titleSmall));
    layout->addWidget(heading);
    date_ = new QRadioButton(QStringLiteral("DATE"));
    date_->setObjectName(QStringLiteral("parseDateAsDate"));
    timestamp_ = new QRadioButton(QStringLiteral("TIMESTAMP"));
    timestamp_->setObjectName(QStringLiteral("parseDateAsTimestamp"));
    auto *group = new QButtonGroup(this);
    group->addButton(date_);
    group->addButton(timestamp_);
    // Checked before the handlers below are connected, so building the dialog doesn't trigger a
    // suggestion here.
    date_->setChecked(true);
    for (QRadioButton *radio : {date_, timestamp_}) {
        layout->addWidget(radio);
        // Switching the type makes both buttons emit toggled, one going off and one going on.
        // Ignoring the first gives one rebuild and one suggestion per switch.
        connect(radio, &QRadioButton::toggled, this, [this, radio](bool on) {
            if (!on)
                return;
            model_.setTimestamp(radio == timestamp_);
            rebuildPicker();
            runSuggestion();
        });
    }

    pickerHost_ = new QVBoxLayout;
    layout->addLayout(pickerHost_);

    previewHeading_ = new QLabel(QStringLiteral("Preview"));
    previewHeading_->setFont(AppTheme::font(TextRole::titleSmall));
    layout->addWidget(previewHeading_);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("parseDatePreview"));
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    preview_->setFont(mono);
    layout->addWidget(preview_);
    layout->addStretch(1);
    scroll->setWidget(column);
    // Leaves space for the vertical scroll bar beside the 480 pixel column, so its appearance
    // doesn't bring a horizontal one with it.
    scroll->setMinimumWidth(480 + scroll->verticalScrollBar()->sizeHint().width());
    outer->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    insert_ = buttons->addButton(QStringLiteral("Insert"), QDialogButtonBox::AcceptRole);
    insert_->setObjectName(QStringLiteral("parseDateInsert"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The expression is asked for again at the moment of the click, and without one the dialog
    // stays open. It is stored before accept() ends exec(), so the caller can read it afterwards.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (const std::optional<QString> expression = model_.preview()) {
            inserted_ = expression;
            accept();
        }
    });
    outer->addWidget(buttons);
    resize(540, 720); // room for the preview under the format list

    rebuildPicker();
    // Waits for the event loop, so the constructor finishes before the first suggestion starts.
    QTimer::singleShot(0, this, &ParseDateHelperDialog::runSuggestion);
}

// Does nothing when the model refuses to begin. When it agrees, a field name must be set, since it
// is dereferenced below. The rebuild that follows shows the panel in its suggesting state.
void ParseDateHelperDialog::runSuggestion() {
    if (!model_.beginSuggestion())
        return;
    // Answers may arrive out of order. If field A starts request 1 and field B request 2, the
    // answer to 1 no longer matches the counter and is dropped, so it can't overwrite the state
    // for B.
    const int generation = ++suggestionGeneration_;
    rebuildPicker();
    const std::shared_ptr<DuckDbManager> manager = manager_.share();
    const QString path = model_.projectPath();
    const QString field = *model_.fieldName();
    const QString table = model_.tableName();
    runInBackground<QStringList>(
        this, [manager, path, field, table] { return loadProjectFieldSamples(*manager, path, field, table); },
        [this, generation](std::optional<QStringList> samples, const QString &) {
            if (generation != suggestionGeneration_)
                return; // a newer suggestion is under way
            if (samples)
                model_.finishSuggestion(*samples);
            else
                model_.failSuggestion();
            rebuildPicker();
        });
}

// Replaces the format panel with one built from the model's present state. The old panel is hidden
// at once but deleted later, because it stays alive until control returns to the event loop.
void ParseDateHelperDialog::rebuildPicker() {
    if (picker_) {
        pickerHost_->removeWidget(picker_);
        picker_->hide();
        picker_->deleteLater();
    }
    DateFormatPickerPanel::Inputs inputs;
    inputs.isDateTime = model_.isTimestamp();
    inputs.spec = model_.spec();
    inputs.suggestedKey = model_.suggestedPresetId();
    inputs.hint = model_.suggestMessage().value_or(QString());
    inputs.enabled = true;
    inputs.isSuggesting = model_.isSuggesting();
    inputs.canGuess = model_.canSample();
    // The zero timer lets the panel's own callback return before runSuggestion replaces that
    // panel.
    inputs.onGuess = [this] { QTimer::singleShot(0, this, &ParseDateHelperDialog::runSuggestion); };
    inputs.onChanged = [this](const FlexibleDateParseSpec &spec, bool typing) {
        model_.setSpec(spec);
        refreshPreview();
        // A keystroke in the pattern field keeps the panel (and the field's focus).
        if (!typing)
            QTimer::singleShot(0, this, &ParseDateHelperDialog::rebuildPicker);
    };
    picker_ = new DateFormatPickerPanel(std::move(inputs));
    picker_->setObjectName(QStringLiteral("parseDateFormatPicker"));
    pickerHost_->addWidget(picker_);
    refreshPreview();
}

// Insert is enabled exactly when there is an expression to show. Call this after a change to the
// model that affects the expression, or the text and button go stale.
void ParseDateHelperDialog::refreshPreview() {
    const std::optional<QString> preview = model_.preview();
    previewHeading_->setVisible(preview.has_value());
    preview_->setVisible(preview.has_value());
    preview_->setText(preview.value_or(QString()));
    insert_->setEnabled(preview.has_value());
}

// Blocks until the dialog closes. Cancelling gives no value, which differs from an empty string.
std::optional<QString> showParseDateHelperDialog(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                                 const QList<AclField> &fields, const QString &tableName) {
    ParseDateHelperDialog dialog(manager, ParseDateHelperModel(fields, projectPath, tableName), parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.insertedExpression();
}

} // namespace kto
