/*
 * Converts the Append task's input text to and from a list of ids and a flag, and brings a stored
 * text in line with the tasks now connected. With "b,a,x|SOURCETABLE" stored and a, b, c
 * connected, syncedAppendInputData gives "b,a,c|SOURCETABLE".
 */
#include "model/codecs/append_input_resolution.h"

#include "model/codecs/config_text.h"

namespace kto {

AppendInputResolution parseAppendInputData(const QString &text) {
    const QStringList segments = text.split(QLatin1Char('|'));
    // split returns at least one segment even for an empty text, so at(0) is valid. The flag word
    // must match in case.
    return {splitCommaList(segments.at(0)), segmentAt(segments, 1).trimmed() == QLatin1String("SOURCETABLE")};
}

QString formatAppendInputData(const QStringList &inputTaskIds, bool includeSourceTable) {
    return inputTaskIds.join(QLatin1Char(',')) + QLatin1Char('|') +
           (includeSourceTable ? QStringLiteral("SOURCETABLE") : QString());
}

AppendInputResolution resolveAppendInputs(const QString &text, const QStringList &liveInputTaskIds) {
    const AppendInputResolution stored = parseAppendInputData(text);
    AppendInputResolution resolved{{}, stored.includeSourceTable};
    // The contains test on the result also drops an id stored twice.
    for (const QString &id : stored.inputTaskIds)
        if (liveInputTaskIds.contains(id) && !resolved.inputTaskIds.contains(id))
            resolved.inputTaskIds.append(id);
    for (const QString &id : liveInputTaskIds)
        if (!id.isEmpty() && !resolved.inputTaskIds.contains(id))
            resolved.inputTaskIds.append(id);
    return resolved;
}

QString syncedAppendInputData(const QString &text, const QStringList &liveInputTaskIds) {
    const AppendInputResolution resolved = resolveAppendInputs(text, liveInputTaskIds);
    return formatAppendInputData(resolved.inputTaskIds, resolved.includeSourceTable);
}

} // namespace kto
