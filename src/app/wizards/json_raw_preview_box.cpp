#include "wizards/json_raw_preview_box.h"

#include "theme/app_theme.h"
#include "wizards/import_wizard_common.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kto {

JsonRecordsPathBox::JsonRecordsPathBox(QWidget *parent) : QFrame(parent) {
    setProperty("card", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(importSmallLabel(QStringLiteral("Records path")));
    combo_ = new QComboBox;
    combo_->setObjectName(QStringLiteral("kto_records_path"));
    // Long labels are cut, not allowed to widen the pane.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(12);
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            emit chosen(index);
    });
    layout->addWidget(combo_);
    hide();
}

void JsonRecordsPathBox::setOptions(const QList<JsonDataPathOption> &options, int selected) {
    combo_->clear();
    for (const JsonDataPathOption &option : options) {
        combo_->addItem(option.label);
        combo_->setItemData(combo_->count() - 1, option.label, Qt::ToolTipRole);
    }
    combo_->setCurrentIndex(selected);
    setVisible(!options.isEmpty());
}

JsonRawPreviewBox::JsonRawPreviewBox(const QString &caption, const QString &emptyHint, int pixelSize, QWidget *parent)
    : QFrame(parent), emptyHint_(emptyHint) {
    setProperty("card", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(importSmallLabel(caption));
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("kto_json_parse_error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::current().scheme.error.name()));
    error_->hide();
    layout->addWidget(error_);
    text_ = new QPlainTextEdit;
    text_->setObjectName(QStringLiteral("kto_json_raw_text"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFont(importMonospaceFont(pixelSize));
    layout->addWidget(text_, 1);
    setContent(std::nullopt, QString());
}

void JsonRawPreviewBox::setContent(const std::optional<QString> &error, const QString &text) {
    error_->setVisible(error.has_value());
    error_->setText(error.value_or(QString()));
    const QString shown = text.isEmpty() ? emptyHint_ : text;
    if (text_->toPlainText() != shown)
        text_->setPlainText(shown);
}

} // namespace kto
