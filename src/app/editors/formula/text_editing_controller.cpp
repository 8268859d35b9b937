/*
 * Stores a text with its selection and signals only real changes, so views that write back an
 * equal value cause no loop.
 */
#include "editors/formula/text_editing_controller.h"

namespace kto {

TextEditingController::TextEditingController(const QString &text, QObject *parent)
    : QObject(parent), value_{text, -1, -1} {}

void TextEditingController::setText(const QString &text) { setValue({text, -1, -1}); }

void TextEditingController::setValue(const TextFieldValue &value) {
    if (value == value_)
        return;
    value_ = value;
    emit changed();
}

} // namespace kto
