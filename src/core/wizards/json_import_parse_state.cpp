#include "wizards/json_import_parse_state.h"

#include <QRegularExpression>
#include <algorithm>

namespace kto {

bool JsonImportParseState::apply(const JsonTabularParseResult &result) {
    pathOptions_ = result.dataPaths;
    if (result.hasError()) {
        parseError_ = result.error;
        columns_.clearPreview();
        return false;
    }
    parseError_.reset();
    const JsonDataPathOption *chosen = nullptr;
    for (const JsonDataPathOption &option : pathOptions_)
        if (option.label == result.selectedPathLabel) {
            chosen = &option;
            break;
        }
    if (!chosen && !pathOptions_.isEmpty())
        chosen = &pathOptions_.first();
    recordsPath_ = chosen ? chosen->segments : QStringList();
    columns_.syncColumnTypes(result.headers, result.rows);
    return true;
}

void JsonImportParseState::clear() {
    pathOptions_.clear();
    columns_.clearPreview();
}

int JsonImportParseState::selectedPathIndex() const {
    if (pathOptions_.isEmpty())
        return -1;
    const QString label = formatJsonPathLabel(recordsPath_);
    for (int i = 0; i < pathOptions_.size(); ++i)
        if (pathOptions_[i].label == label)
            return i;
    return 0;
}

bool JsonImportParseState::allColumnsIgnored(const ImportColumnLists &lists) {
    return std::all_of(lists.columnTypes.cbegin(), lists.columnTypes.cend(),
                       [](const QString &type) { return type == QLatin1String("ignore"); });
}

QString JsonImportParseState::allIgnoredMessage() {
    return QStringLiteral("All columns are set to Ignore. Select at least one column to import.");
}

QString sanitizeJsonImportTableNameToken(const QString &text, bool allowEmptyFallback, const QString &fallback) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString token = text.trimmed();
    token.replace(unsafe, QStringLiteral("_"));
    token.replace(underscores, QStringLiteral("_"));
    while (token.startsWith(QLatin1Char('_')))
        token.remove(0, 1);
    while (token.endsWith(QLatin1Char('_')))
        token.chop(1);
    if (!token.isEmpty() && token.front().isDigit())
        token.prepend(QStringLiteral("t_"));
    if (token.isEmpty())
        return allowEmptyFallback ? fallback : QString();
    return token;
}

QString joinTableNameSuffix(const QString &base, const QStringList &segments, const QString &rootSuffix,
                            bool baseWhenEqual) {
    QString suffix = rootSuffix;
    if (!segments.isEmpty()) {
        QStringList tokens;
        for (const QString &segment : segments)
            if (const QString token = sanitizeJsonImportTableNameToken(segment, false); !token.isEmpty())
                tokens.append(token);
        suffix = tokens.join(QLatin1Char('_'));
    }
    if (suffix.isEmpty() || (baseWhenEqual && suffix == base))
        return base;
    return base + QLatin1Char('_') + suffix;
}

} // namespace kto
