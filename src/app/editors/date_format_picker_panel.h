#pragma once

#include "model/codecs/flexible_date_parse.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

namespace kto {

// How text becomes a date or date-time: Auto, a preset (the suggested one marked with an arrow) or a
// custom strptime pattern. It holds no choice: every pick goes to onChanged and the owner rebuilds it.
class DateFormatPickerPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        bool isDateTime = false;
        FlexibleDateParseSpec spec;
        // typing: the format comes from a keystroke in the pattern field (the owner keeps the field's focus).
        std::function<void(const FlexibleDateParseSpec &, bool typing)> onChanged;
        std::optional<QString> suggestedKey;
        QString hint;
        bool enabled = true;
        bool isSuggesting = false;
        std::function<void()> onGuess;
        bool canGuess = false;
    };
    explicit DateFormatPickerPanel(Inputs inputs, QWidget *parent = nullptr);

private:
    Inputs inputs_;
    QLineEdit *custom_ = nullptr;
};

} // namespace kto
