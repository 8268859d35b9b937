#include "editors/analysis_editor_support.h"

#include <QSet>

namespace kto::analysis_editor {

namespace {

bool matches(const QString &type, const QSet<QString> &exact, const QStringList &prefixes) {
    const QString t = type.trimmed().toLower();
    if (t.isEmpty())
        return false;
    if (exact.contains(t))
        return true;
    for (const QString &prefix : prefixes)
        if (t.startsWith(prefix))
            return true;
    return false;
}

// Any "{{" marks a value that is only known once its variables are resolved; the generators check what
// the resolution leaves and refuse, as a failing step, what they cannot run.
bool isPlaceholder(const QString &trimmed) { return trimmed.contains(QLatin1String("{{")); }

} // namespace

bool isNumericBroad(const QString &type) {
    static const QSet<QString> exact = {"print",
                                        "numeric",
                                        "computed - print",
                                        "computed-print",
                                        "computed numeric",
                                        "tinyint",
                                        "smallint",
                                        "integer",
                                        "int",
                                        "bigint",
                                        "hugeint",
                                        "utinyint",
                                        "usmallint",
                                        "uinteger",
                                        "ubigint",
                                        "uhugeint",
                                        "real",
                                        "float",
                                        "float4",
                                        "float8",
                                        "double",
                                        "double precision",
                                        "decimal",
                                        "dec",
                                        "number",
                                        "money"};
    static const QStringList prefixes = {"decimal(", "numeric(", "dec(", "number(", "float(", "double("};
    return matches(type, exact, prefixes);
}

bool isNumericNarrow(const QString &type) {
    static const QSet<QString> exact = {"numeric",  "number", "integer", "int",      "int2",      "int4",     "int8",
                                        "smallint", "bigint", "hugeint", "utinyint", "usmallint", "uinteger", "ubigint",
                                        "double",   "real",   "float",   "float4",   "float8",    "decimal",  "dec"};
    static const QStringList prefixes = {"decimal(", "numeric("};
    return matches(type, exact, prefixes);
}

FieldList numericFields(const FieldList &fields, bool broad) {
    FieldList numeric;
    for (const AclField &field : fields)
        if (broad ? isNumericBroad(field.type()) : isNumericNarrow(field.type()))
            numeric.append(field);
    return numeric;
}

QString fieldType(const FieldList &fields, const QString &name) {
    for (const AclField &field : fields)
        if (field.name() == name)
            return field.type();
    return {};
}

bool isPositiveIntOrPlaceholder(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (isPlaceholder(trimmed))
        return true;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok && value > 0;
}

bool isOptionalIntOrPlaceholder(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isPlaceholder(trimmed))
        return true;
    bool ok = false;
    trimmed.toLongLong(&ok);
    return ok;
}

} // namespace kto::analysis_editor
