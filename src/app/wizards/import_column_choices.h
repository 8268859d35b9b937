#pragma once

#include "text/text_date_format.h"

#include <QString>
#include <functional>

class QComboBox;
class QObject;

namespace kto {

// The drop-downs under a preview column's heading that the import wizards offer alike: the decimals of a
// numeric column and the format of a date or date-time column. Each calls `chosen` with the user's choice,
// for as long as `context` lives.
struct ImportColumnChoices {
    // "0 decimals" to "8 decimals", at `current`.
    static QComboBox *decimals(int current, QObject *context, const std::function<void(int)> &chosen);
    // The offered date formats; `objectName` names the drop-down when given.
    static QComboBox *dateFormat(TextDateFormat current, const QString &objectName, QObject *context,
                                 const std::function<void(TextDateFormat)> &chosen);
    static QComboBox *dateTimeFormat(TextDateTimeFormat current, const QString &objectName, QObject *context,
                                     const std::function<void(TextDateTimeFormat)> &chosen);
};

} // namespace kto
