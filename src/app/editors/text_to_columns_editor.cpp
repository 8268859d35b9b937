#include "editors/text_to_columns_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *muted(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QLabel *orange(const QString &name, const QString &text) {
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getWarningColor().name()));
    return label;
}

} // namespace

TextToColumnsEditor::TextToColumnsEditor(TextToColumnsEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("textToColumnsEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(muted(QStringLiteral("Split a text field into multiple columns using a delimiter. The original "
                                           "field is kept; new columns are appended.")));
    column->addWidget(analysisSectionTitle(QStringLiteral("Source Field")));
    auto *source = new QComboBox;
    source->setObjectName(QStringLiteral("textToColumnsSource"));
    for (const AclField &field : model_.textFields())
        source->addItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), field.name());
    source->setCurrentIndex(std::max(0, source->findData(model_.sourceField)));
    source->setEnabled(!model_.textFields().isEmpty());
    connect(source, &QComboBox::activated, this, [this, source] {
        model_.sourceField = source->currentData().toString();
        refresh();
        emit changed();
    });
    column->addWidget(source);
    if (model_.textFields().isEmpty())
        column->addWidget(
            orange(QStringLiteral("textToColumnsNoText"), QStringLiteral("No text fields available on the input.")));
    const auto field = [&](const QString &title, const QString &help, const QString &name, const QString &placeholder,
                           QString &value, int width) {
        column->addWidget(analysisSectionTitle(title));
        column->addWidget(muted(help));
        auto *edit = new QLineEdit(value);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        if (width > 0)
            edit->setFixedWidth(width);
        connect(edit, &QLineEdit::textEdited, this, [this, &value](const QString &text) {
            value = text;
            refresh();
            emit changed();
        });
        column->addWidget(edit);
        return edit;
    };
    field(QStringLiteral("New Field Suffix"),
          QStringLiteral("Appended before the column number. Example: Address + \"_\" → Address_1. Press F2 to insert "
                         "a {{variable}}."),
          QStringLiteral("textToColumnsSuffix"), QStringLiteral("_ or {{variable}}"), model_.suffix, 0);
    field(QStringLiteral("Number of Columns"),
          QStringLiteral(
              "1–20, or a {{variable}} (F2). When a variable is used, up to 20 columns are created. Extra split "
              "parts are dropped; missing parts are NULL."),
          QStringLiteral("textToColumnsCount"), QStringLiteral("3 or {{variable}}"), model_.columnCount, 220);
    column->addWidget(analysisSectionTitle(QStringLiteral("Delimiter")));
    auto *presets = new QGridLayout;
    auto *group = new QButtonGroup(this);
    using P = TextToColumnsDelimiterPreset;
    const std::pair<const char *, P> choices[] = {
        {"Comma (,)", P::comma}, {"Tab", P::tab},         {"Space", P::space},  {"Semicolon (;)", P::semicolon},
        {"Pipe (|)", P::pipe},   {"Colon (:)", P::colon}, {"Custom", P::custom}};
    int index = 0;
    for (const auto &[label, preset] : choices) {
        auto *radio = new QRadioButton(QString::fromUtf8(label));
        radio->setObjectName(QStringLiteral("textToColumnsPreset_") + TextToColumnsConfig::presetWord(preset));
        radio->setChecked(model_.preset == preset);
        group->addButton(radio);
        presets->addWidget(radio, index / 4, index % 4);
        ++index;
        const P chosen = preset;
        connect(radio, &QRadioButton::toggled, this, [this, chosen](bool on) {
            if (!on)
                return;
            model_.preset = chosen;
            refresh();
            emit changed();
        });
    }
    column->addLayout(presets);
    customRow_ = new QWidget;
    auto *customColumn = new QVBoxLayout(customRow_);
    customColumn->setContentsMargins(0, 0, 0, 0);
    customColumn->addWidget(new QLabel(QStringLiteral("Custom delimiter")));
    auto *custom = new QLineEdit(model_.customDelimiter);
    custom->setObjectName(QStringLiteral("textToColumnsCustom"));
    custom->setPlaceholderText(QStringLiteral("e.g. || or  --> "));
    connect(custom, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.customDelimiter = text;
        refresh();
        emit changed();
    });
    customColumn->addWidget(custom);
    column->addWidget(customRow_);
    preview_ = new QLabel;
    preview_->setObjectName(QStringLiteral("textToColumnsPreview"));
    preview_->setWordWrap(true);
    QFont italic = preview_->font();
    italic.setItalic(true);
    preview_->setFont(italic);
    column->addWidget(preview_);
    message_ = orange(QStringLiteral("textToColumnsMessage"), QString());
    column->addWidget(message_);
    column->addStretch();
    refresh();
}

void TextToColumnsEditor::refresh() {
    customRow_->setVisible(model_.preset == TextToColumnsDelimiterPreset::custom);
    const QString names = model_.previewNames();
    preview_->setText(QStringLiteral("New columns: ") + names);
    preview_->setVisible(!names.isEmpty());
    const QString message = model_.validationMessage();
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void showTextToColumnsEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    if (!task)
        return;
    auto *view =
        new TextToColumnsEditor(TextToColumnsEditorModel(task->name, task->inputData, task->getPrimaryInputFields()));
    runTaskEditorDialog(session, view, {.maxWidth = 640, .heightFraction = 0.9, .gap = 8},
                        QStringLiteral("textToColumnsEditorDialog"));
}

} // namespace kto
