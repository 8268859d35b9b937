/*
 * Splits a stored filter into a first-N count and the remaining expression on construction, then
 * joins them again in filterText, which both saving and the view-table capture go through.
 */
#include "editors/count_editor_model.h"

#include <QRegularExpression>

namespace kto {

CountEditorModel::CountEditorModel(QString taskName, const QString &storedFilter) : taskName_(std::move(taskName)) {
    // Only a digit count is a token here; a placeholder count stays part of the expression as typed.
    static const QRegularExpression token(QStringLiteral("FIRSTX:(\\d+)"));
    QString rest = storedFilter;
    // "FIRSTX:10 AMOUNT > 5" gives the count "10" and, once the token is cut out and the rest
    // trimmed, the expression "AMOUNT > 5".
    if (const QRegularExpressionMatch match = token.match(storedFilter); match.hasMatch()) {
        firstN_ = true;
        firstNCount_ = match.captured(1);
        rest.replace(QStringLiteral("FIRSTX:") + firstNCount_, QString());
    }
    expression_ = rest.trimmed();
}

QString CountEditorModel::filterText() const {
    // Trimmed again here because setExpression keeps the text as typed.
    QString expression = expression_.trimmed();
    if (firstN_ && !firstNCount_.isEmpty())
        return QStringLiteral("FIRSTX:") + firstNCount_ +
               (expression.isEmpty() ? QString() : QLatin1Char(' ') + expression);
    return expression;
}

TaskEditResult CountEditorModel::currentValues() const { return {.title = taskName_, .filter = filterText()}; }

TaskEditorSaveOutcome CountEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

QVariantMap CountEditorModel::captureForViewTables() const { return {{QStringLiteral("filter"), filterText()}}; }

} // namespace kto
