/*
 * Builds the combo boxes for a column's decimals and its date or date-time format. An item's index
 * stands for the value: index 3 means 3 decimals, or the fourth entry of the offered list.
 * Filling, preselecting and reporting must therefore read one list in one order. The boxes come
 * without a parent, so the caller has to place them.
 */
#include "wizards/import_column_choices.h"

#include "wizards/import_wizard_common.h"

#include <QComboBox>

namespace kto {

QComboBox *ImportColumnChoices::decimals(int current, QObject *context, const std::function<void(int)> &chosen) {
    auto *decimals = new QComboBox;
    decimals->setObjectName(QStringLiteral("kto_column_decimals"));
    for (int d = 0; d <= 8; ++d)
        decimals->addItem(importDecimalsLabel(d));
    decimals->setCurrentIndex(current);
    // `activated` fires for the user's own pick only, so the preselection above reports nothing.
    QObject::connect(decimals, &QComboBox::activated, context, [chosen](int index) { chosen(index); });
    return decimals;
}

QComboBox *ImportColumnChoices::dateFormat(TextDateFormat current, const QString &objectName, QObject *context,
                                           const std::function<void(TextDateFormat)> &chosen) {
    auto *formats = new QComboBox;
    if (!objectName.isEmpty())
        formats->setObjectName(objectName);
    for (TextDateFormat f : offeredTextDateFormats())
        formats->addItem(label(f));
    // A format that is not offered gives index -1, which leaves the box with nothing selected.
    formats->setCurrentIndex(int(offeredTextDateFormats().indexOf(current)));
    QObject::connect(formats, &QComboBox::activated, context,
                     [chosen](int index) { chosen(offeredTextDateFormats().at(index)); });
    return formats;
}

QComboBox *ImportColumnChoices::dateTimeFormat(TextDateTimeFormat current, const QString &objectName, QObject *context,
                                               const std::function<void(TextDateTimeFormat)> &chosen) {
    auto *formats = new QComboBox;
    if (!objectName.isEmpty())
        formats->setObjectName(objectName);
    for (TextDateTimeFormat f : offeredTextDateTimeFormats())
        formats->addItem(label(f));
    formats->setCurrentIndex(int(offeredTextDateTimeFormats().indexOf(current)));
    QObject::connect(formats, &QComboBox::activated, context,
                     [chosen](int index) { chosen(offeredTextDateTimeFormats().at(index)); });
    return formats;
}

} // namespace kto
