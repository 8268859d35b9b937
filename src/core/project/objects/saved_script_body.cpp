#include "project/objects/saved_script_body.h"

namespace kto {

QString SavedScriptBody::column() { return QStringLiteral("encode(body) AS body"); }

QString SavedScriptBody::of(const ResultRow &row) {
    const QVariant body = row.value(QStringLiteral("body"));
    return body.isNull() ? QString() : QString::fromUtf8(body.toByteArray());
}

} // namespace kto
