/*
 * Builds a panel for choosing how date texts are parsed: one radio button per format, an arrow at
 * the suggested one, and a pattern field when the custom format is in force. The panel draws a
 * fixed set of inputs and reports choices through their callbacks without changing its own copy.
 * To show a new state, such as a finished guess or a newly picked custom format, the owner has to
 * build a new panel.
 */
#include "editors/date_format_picker_panel.h"

#include "editors/date_format_picker_model.h"
#include "editors/editor_widgets.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

DateFormatPickerPanel::DateFormatPickerPanel(Inputs inputs, QWidget *parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("dateFormatPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->addWidget(
        editorBoldLabel(inputs_.isDateTime ? QStringLiteral("DateTime format") : QStringLiteral("Date format")));
    title->addStretch();
    // A running guess takes precedence over the offer to start one, so the button is absent while
    // samples are being looked at.
    if (inputs_.isSuggesting) {
        auto *busy = new QLabel(QStringLiteral("…"));
        busy->setObjectName(QStringLiteral("dateFormatSuggesting"));
        busy->setToolTip(QStringLiteral("Looking at sample values"));
        title->addWidget(busy);
    } else if (inputs_.canGuess) {
        auto *guess = new QToolButton;
        guess->setObjectName(QStringLiteral("dateFormatGuess"));
        guess->setIcon(MaterialIcons::icon(QStringLiteral("auto_fix_high"), ThemeHelper::getPrimaryColor()));
        guess->setToolTip(QStringLiteral("Guess best format from samples"));
        guess->setAutoRaise(true);
        guess->setEnabled(inputs_.enabled);
        connect(guess, &QToolButton::clicked, this, [this] {
            if (inputs_.onGuess)
                inputs_.onGuess();
        });
        title->addWidget(guess);
    }
    column->addLayout(title);
    column->addWidget(
        editorNote(QStringLiteral("→ marks the suggested format from your data. Pick any option to override. "
                                  "Values that do not match become NULL.")));
    const QString selected = DateFormatPickerModel::selectedKey(inputs_.spec);
    const QColor accent = ThemeHelper::getPrimaryColor();
    auto *group = new QButtonGroup(this);
    for (const DateFormatPickerModel::Option &option : DateFormatPickerModel::options(inputs_.isDateTime)) {
        auto *row = new QHBoxLayout;
        auto *arrow = new QLabel;
        arrow->setFixedWidth(18);
        // A suggestion is optional, so it is tested before it is read. It is independent of the
        // selection: a row can be both, and then has arrow, accent colour and tick.
        const bool suggested = inputs_.suggestedKey && *inputs_.suggestedKey == option.key;
        if (suggested)
            arrow->setPixmap(MaterialIcons::pixmap(QStringLiteral("arrow_forward"), 16, accent));
        row->addWidget(arrow);
        auto *radio = new QRadioButton(option.label);
        radio->setObjectName(QStringLiteral("dateFormat_") + option.key);
        radio->setChecked(option.key == selected);
        radio->setEnabled(inputs_.enabled);
        QFont font = radio->font();
        // Bold marks the chosen format as well as the suggested one; colour and arrow tell them
        // apart.
        font.setBold(option.key == selected || suggested);
        radio->setFont(font);
        if (suggested)
            radio->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
        group->addButton(radio);
        // clicked comes from the user, not from setChecked above, so building the panel reports
        // nothing. The key is copied because option ends with the loop pass.
        connect(radio, &QRadioButton::clicked, this, [this, key = option.key] {
            // custom_ is read at click time, since the field is created only after this loop;
            // without it an empty pattern is passed. The false marks a picked option, where the
            // pattern field below sends true for typing.
            if (inputs_.onChanged)
                inputs_.onChanged(DateFormatPickerModel::apply(key, custom_ ? custom_->text() : QString()), false);
        });
        row->addWidget(radio, 1);
        column->addLayout(row);
    }
    // Decided when the panel is built, so picking custom doesn't reveal the field in this same
    // panel.
    if (inputs_.spec.mode() == FlexibleDateParseMode::custom || selected == QLatin1String("custom")) {
        column->addWidget(new QLabel(QStringLiteral("Custom strptime pattern")));
        custom_ = new QLineEdit(inputs_.spec.customPattern().value_or(QString()));
        custom_->setObjectName(QStringLiteral("dateFormatCustomPattern"));
        custom_->setPlaceholderText(QStringLiteral("e.g. %Y%m%d or %d/%m/%Y"));
        custom_->setEnabled(inputs_.enabled);
        // textEdited reports typing only. Each keystroke sends the whole pattern so far, so the
        // receiver must cope with half-typed ones such as "%Y%".
        connect(custom_, &QLineEdit::textEdited, this, [this](const QString &text) {
            if (inputs_.onChanged)
                inputs_.onChanged(FlexibleDateParseSpec::custom(text), true);
        });
        column->addWidget(custom_);
    }
    if (!inputs_.hint.isEmpty()) {
        auto *hint = new QLabel(inputs_.hint);
        hint->setObjectName(QStringLiteral("dateFormatHint"));
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: %1;").arg(accent.name()));
        column->addWidget(hint);
    }
}

} // namespace kto
