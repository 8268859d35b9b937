#include "editors/parse_date_helper_model.h"

#include "editors/date_format_picker_model.h"
#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "text/sql_text.h"

namespace kto {

QString buildParseDateHelperExpression(bool isTimestamp, const QString &fieldName, const FlexibleDateParseSpec &spec) {
    const QString column = sqlQuoteIdentifier(fieldName);
    return isTimestamp ? FlexibleDateParse::toTimestampSql(column, spec) : FlexibleDateParse::toDateSql(column, spec);
}

QStringList loadProjectFieldSamples(DuckDbManager &manager, const QString &projectPath, const QString &fieldName,
                                    const QString &tableName) {
    if (projectPath.trimmed().isEmpty() || fieldName.trimmed().isEmpty() || tableName.trimmed().isEmpty())
        return {};
    QStringList samples;
    try {
        ProjectOpenScope scope(manager, projectPath.trimmed());
        for (const ResultRow &row : manager.query(cleanseFieldSamplesSql(fieldName, tableName.trimmed()))) {
            const QString text = row.value(QStringLiteral("v")).toString().trimmed();
            if (!text.isEmpty())
                samples.append(text);
        }
    } catch (const std::exception &) {
        return {};
    }
    return samples;
}

ParseDateHelperModel::ParseDateHelperModel(QList<AclField> fields, QString projectPath, QString tableName)
    : fields_(std::move(fields)), projectPath_(std::move(projectPath)), tableName_(std::move(tableName)) {
    if (!fields_.isEmpty())
        fieldName_ = fields_.first().name();
}

QStringList ParseDateHelperModel::fieldNames() const {
    QStringList names;
    for (const AclField &field : fields_)
        names.append(field.name());
    return names;
}

bool ParseDateHelperModel::canSample() const {
    return !projectPath_.trimmed().isEmpty() && !tableName_.trimmed().isEmpty();
}

std::optional<QString> ParseDateHelperModel::preview() const {
    if (!fieldName_ || fieldName_->isEmpty())
        return std::nullopt;
    return buildParseDateHelperExpression(isTimestamp_, *fieldName_, spec_);
}

void ParseDateHelperModel::setFieldName(const QString &name) { fieldName_ = name; }

void ParseDateHelperModel::setTimestamp(bool timestamp) { isTimestamp_ = timestamp; }

void ParseDateHelperModel::setSpec(const FlexibleDateParseSpec &spec) {
    spec_ = spec;
    if (spec.mode() == FlexibleDateParseMode::custom) {
        suggestMessage_ = QStringLiteral("Custom strptime pattern");
        return;
    }
    if (!suggestedPresetId_ || spec.mode() != FlexibleDateParseMode::preset)
        return;
    if (spec.presetId() == suggestedPresetId_)
        suggestMessage_ = QStringLiteral("Using suggested format.");
    else
        suggestMessage_ = QStringLiteral("Using your selection (suggested was ") +
                          DateFormatPickerModel::presetLabel(*suggestedPresetId_) + QStringLiteral(").");
}

bool ParseDateHelperModel::beginSuggestion() {
    if (!canSample() || !fieldName_ || fieldName_->isEmpty())
        return false;
    suggesting_ = true;
    return true;
}

void ParseDateHelperModel::finishSuggestion(const QStringList &samples) {
    const FlexibleDateParseSpec suggested =
        isTimestamp_ ? FlexibleDateParse::suggestTimestampSpec(samples) : FlexibleDateParse::suggestDateSpec(samples);
    suggesting_ = false;
    if (suggested.mode() == FlexibleDateParseMode::preset && suggested.presetId() && !suggested.presetId()->isEmpty()) {
        suggestedPresetId_ = suggested.presetId();
        suggestMessage_ = QStringLiteral("Suggested: ") + DateFormatPickerModel::presetLabel(*suggestedPresetId_) +
                          QStringLiteral(" (→). Select it or choose another format.");
        return;
    }
    suggestedPresetId_.reset();
    suggestMessage_ = samples.isEmpty() ? QStringLiteral("No sample values available to suggest a format.")
                                        : QStringLiteral("Could not confidently suggest a format — pick one below.");
}

void ParseDateHelperModel::failSuggestion() {
    suggesting_ = false;
    suggestedPresetId_.reset();
    suggestMessage_ = QStringLiteral("Could not load samples for format suggestion.");
}

} // namespace kto
