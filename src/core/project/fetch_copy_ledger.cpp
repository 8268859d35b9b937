#include "project/fetch_copy_ledger.h"

#include "project/table_metadata_registry.h"
#include "text/sql_text.h"

#include <QRegularExpression>

namespace kto {

namespace {

QString endedStatement(const QString &statement) {
    const QString trimmed = statement.trimmed();
    return trimmed.endsWith(QLatin1Char(';')) ? trimmed : trimmed + QLatin1Char(';');
}

} // namespace

bool FetchCopyLedger::isFetchCopy(const QString &table) {
    return table.startsWith(QLatin1String("__kto_fetch_"), Qt::CaseInsensitive);
}

QString FetchCopyLedger::creationSqlOf(const QString &statement) const {
    if (made_.isEmpty())
        return statement;
    const QString read = TableMetadataRegistry::stripCommentsAndLiterals(statement);
    for (const Copy &copy : made_) {
        const QString quoted = sqlQuoteIdentifier(copy.name);
        if (read.contains(quoted, Qt::CaseInsensitive))
            return endedStatement(copy.statement) + QLatin1Char('\n') + endedStatement(statement) +
                   QStringLiteral("\nDROP TABLE IF EXISTS ") + quoted + QLatin1Char(';');
    }
    return statement;
}

void FetchCopyLedger::noteDone(const QString &statement) {
    if (!statement.contains(QLatin1String("__kto_fetch_"), Qt::CaseInsensitive))
        return; // most statements: no parsing
    static const QRegularExpression made(
        QStringLiteral(R"re(^\s*CREATE\s+(?:OR\s+REPLACE\s+)?TEMP(?:ORARY)?\s+TABLE\s+"(__kto_fetch_\w+)")re"),
        QRegularExpression::CaseInsensitiveOption);
    const QString read = TableMetadataRegistry::stripCommentsAndLiterals(statement);
    if (const QRegularExpressionMatch copy = made.match(read); copy.hasMatch())
        made_.insert(copy.captured(1).toLower(), {copy.captured(1), statement});
    else if (const std::optional<QString> dropped = TableMetadataRegistry::parseDroppedTableName(statement);
             dropped && isFetchCopy(*dropped))
        made_.remove(dropped->toLower());
}

} // namespace kto
