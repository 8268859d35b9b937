#pragma once

// The text and selection of a text field, held apart from the widget so its owner can read and replace
// the text at any time while a view edits it (the formula fields edit a controller their caller owns).

#include "variables/text_field_value.h"

#include <QObject>
#include <QString>

namespace kto {

class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(const QString &text = {}, QObject *parent = nullptr);

    const QString &text() const { return value_.text; }
    const TextFieldValue &value() const { return value_; }
    int selectionBase() const { return value_.selectionBase; }
    int selectionExtent() const { return value_.selectionExtent; }

    // Replaces the text and drops the selection (-1), as a caller that sets new text does.
    void setText(const QString &text);
    void setValue(const TextFieldValue &value);

signals:
    // After every change of the text or the selection.
    void changed();

private:
    TextFieldValue value_;
};

} // namespace kto
