#pragma once

#include <QList>
#include <QString>

namespace kto {

// The output contract of a macro's Output task, {"macroOutput": {"fields": [{"sourceField": ...,
// "outputName": ...}]}}: only what the script generator reads. Blank or unreadable text gives no fields;
// an entry without "outputName" returns its source field without a leading "m_".
struct MacroOutputField {
    QString sourceField;
    QString outputName;
};

QList<MacroOutputField> parseMacroOutputFields(const QString &text);
// "*", or "* EXCLUDE (...)" followed by the renames, for a contract.
QString _macroOutputSelectList(const QList<MacroOutputField> &fields);

} // namespace kto
