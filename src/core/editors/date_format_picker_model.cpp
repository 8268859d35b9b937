/*
 * Translates between a date parse spec and the string keys of a picker. The options method builds
 * the list to show, selectedKey finds the key for a spec, and apply turns a chosen key back into a
 * spec. All of it is stateless, so the caller keeps the spec and passes it in.
 */
#include "editors/date_format_picker_model.h"

#include "text/text_date_format.h"

namespace kto {

QList<DateFormatPickerModel::Option> DateFormatPickerModel::options(bool isDateTime) {
    QList<Option> list{{QStringLiteral("auto"), QStringLiteral("Auto (try common formats)")}};
    if (isDateTime) {
        using F = TextDateTimeFormat;
        for (F format : {F::isoDateTimeMs, F::isoDateTime, F::isoDateTimeTMs, F::isoDateTimeT, F::usMdyDateTimeMs,
                         F::usMdyDateTime})
            list.append({storageId(format), label(format)});
    } else {
        using F = TextDateFormat;
        for (F format : {F::isoYmd, F::isoYmdSlash, F::usMdySlash, F::euDmySlash, F::usMdyDash, F::euDmyDash,
                         F::ymdCompact, F::ydmCompact, F::dmyCompact, F::mdyCompact, F::excelSerial})
            list.append({storageId(format), label(format)});
    }
    list.append({QStringLiteral("custom"), QStringLiteral("Custom strptime pattern…")});
    return list;
}

QString DateFormatPickerModel::selectedKey(const FlexibleDateParseSpec &spec) {
    if (spec.mode() == FlexibleDateParseMode::custom)
        return QStringLiteral("custom");
    // A preset with a missing or empty id falls through to "auto", so the picker still has an
    // entry to select.
    if (spec.mode() == FlexibleDateParseMode::preset && spec.presetId() && !spec.presetId()->isEmpty())
        return *spec.presetId();
    return QStringLiteral("auto");
}

FlexibleDateParseSpec DateFormatPickerModel::apply(const QString &key, const QString &customText) {
    if (key == QLatin1String("auto"))
        return {};
    if (key == QLatin1String("custom")) {
        // " %d/%m/%Y " becomes "%d/%m/%Y", while a text of blanks falls back to "%Y-%m-%d".
        const QString pattern = customText.trimmed();
        return FlexibleDateParseSpec::custom(pattern.isEmpty() ? QStringLiteral("%Y-%m-%d") : pattern);
    }
    // Any other key is taken as a preset's storage id and is not looked up here.
    return FlexibleDateParseSpec::preset(key);
}

QString DateFormatPickerModel::presetLabel(const QString &id) {
    if (const std::optional<TextDateFormat> date = textDateFormatFromStorageId(id))
        return label(*date);
    if (const std::optional<TextDateTimeFormat> dateTime = textDateTimeFormatFromStorageId(id))
        return label(*dateTime);
    // An id that neither format list knows is shown as it stands, so the label is not lost.
    return id;
}

} // namespace kto
