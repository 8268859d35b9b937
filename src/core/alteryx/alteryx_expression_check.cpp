#include "alteryx/alteryx_expression_check.h"

#include "engine/database.h"
#include "engine/probe_database.h"
#include "project/duckdb_type_inference.h"
#include "sqlgen/ko_fetch_rewrite.h"

#include <QRegularExpression>

namespace kto {

namespace {

// The engine's message for the expression over an empty row of the fields; none when it binds.
std::optional<QString> bindError(const QString &sql, const QList<AclField> &fields) {
    const QString probe = DuckDbTypeInference::buildDescribeInferenceQuery(fields, KoFetchRewrite::rewrite(sql), {});
    std::optional<QString> error;
    ProbeDatabase::use([&](Connection &connection) {
        try {
            connection.prepare(probe);
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
    });
    return error;
}

// The function as the expression writes it ("REGEX_Match"); the engine names it in lower case.
QString functionAsWritten(const QString &sql, const QString &lowerName) {
    const QRegularExpression call(QStringLiteral("\\b(") + QRegularExpression::escape(lowerName) +
                                      QStringLiteral(")\\s*\\("),
                                  QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = call.match(sql);
    return match.hasMatch() ? match.captured(1) : lowerName;
}

} // namespace

std::optional<QString> alteryxTranslationRefusal(const QString &sql, const std::optional<QList<AclField>> &fields) {
    if (sql.trimmed().isEmpty())
        return std::nullopt;
    // A row with no field of the input's still binds every function call.
    const QList<AclField> row =
        fields && !fields->isEmpty()
            ? *fields
            : QList<AclField>{AclField(QStringLiteral("__kto_no_field"), QStringLiteral("Character"), 1, 1)};
    const std::optional<QString> error = bindError(sql, row);
    if (!error)
        return std::nullopt;
    static const QRegularExpression missingFunction(
        QStringLiteral("Catalog Error: \\w+ Function with name \"?([^\\s\"!]+)\"? does not exist"),
        QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = missingFunction.match(*error); match.hasMatch())
        return QStringLiteral("%1 is no function of the engine, so it was not translated")
            .arg(functionAsWritten(sql, match.captured(1)));
    if (!fields || error->contains(QStringLiteral("Referenced column")) ||
        error->contains(QStringLiteral("not found in FROM clause")))
        return std::nullopt;
    QString reason = error->section(u'\n', 0, 0).trimmed();
    reason.remove(QRegularExpression(QStringLiteral("^\\w+ Error: ")));
    reason.remove(QStringLiteral(" You might need to add explicit type casts."));
    if (reason.endsWith(u'.'))
        reason.chop(1);
    return QStringLiteral("the engine cannot compute it as translated (%1)").arg(reason);
}

} // namespace kto
