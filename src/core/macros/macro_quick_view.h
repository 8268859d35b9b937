#pragma once

// What the sidebar's quick view of a stored macro shows: its identity, the fields and parameters a caller
// binds, the fields it returns and the size of its inner flow.

#include <QList>
#include <QString>

namespace kto {

struct MacroRecord;

struct MacroQuickViewFacts {
    QString name;
    QString macroId;
    QString description;
    QStringList inputFields;  // "Display name (Type)", " — optional" for a field a caller may leave unmapped
    QStringList parameters;   // the same, with " = default" when one is set
    QStringList outputFields; // the returned name, with "← source" when it is renamed
    int taskCount = 0;        // inner tasks, the Input and Output tasks among them
    bool flowReadable = true; // false when the stored flow text is not a flow document
};

// Contracts come from the flow's Input and Output tasks, the stored contract columns only when the flow
// has none, as a run reads them.
MacroQuickViewFacts macroQuickViewFacts(const MacroRecord &record, const QString &description = {});

} // namespace kto
