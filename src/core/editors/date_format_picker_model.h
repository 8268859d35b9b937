#pragma once

#include "model/codecs/flexible_date_parse.h"

#include <QList>
#include <QString>

namespace kto {

// The choices of the date format picker: automatic, a preset format, or a custom strptime pattern. It
// holds no choice of its own; it maps the owner's parse format to the option shown and an option to a new format.
struct DateFormatPickerModel {
    struct Option {
        QString key; // "auto", a format's storage id, or "custom"
        QString label;
    };
    static QList<Option> options(bool isDateTime);
    // "custom", the preset's id, or "auto".
    static QString selectedKey(const FlexibleDateParseSpec &spec);
    // The parse format an option gives; "custom" takes the typed pattern, "%Y-%m-%d" when it is blank.
    static FlexibleDateParseSpec apply(const QString &key, const QString &customText);
    // The label of a storage id among the date formats, then the date-time formats, else the id itself.
    static QString presetLabel(const QString &id);
};

} // namespace kto
