#pragma once

// The "Parse to date" helper: a source field, DATE or TIMESTAMP and a date format give a DuckDB
// expression; sample values of the field suggest a format, which the user may pick.

#include "model/codecs/flexible_date_parse.h"
#include "model/task/acl_field.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// The field quoted as an identifier, converted by the parse format to TIMESTAMP or DATE.
QString buildParseDateHelperExpression(bool isTimestamp, const QString &fieldName, const FlexibleDateParseSpec &spec);

// Up to 80 trimmed, non-empty texts of the field in the project's table; empty on any failure.
QStringList loadProjectFieldSamples(DuckDbManager &manager, const QString &projectPath, const QString &fieldName,
                                    const QString &tableName);

class ParseDateHelperModel {
public:
    ParseDateHelperModel(QList<AclField> fields, QString projectPath, QString tableName);

    QStringList fieldNames() const;
    const std::optional<QString> &fieldName() const { return fieldName_; }
    bool isTimestamp() const { return isTimestamp_; }
    const FlexibleDateParseSpec &spec() const { return spec_; }
    const std::optional<QString> &suggestedPresetId() const { return suggestedPresetId_; }
    const std::optional<QString> &suggestMessage() const { return suggestMessage_; }
    bool isSuggesting() const { return suggesting_; }
    const QString &projectPath() const { return projectPath_; }
    const QString &tableName() const { return tableName_; }

    bool canSample() const;
    // The expression "Insert" returns; none without a selected field.
    std::optional<QString> preview() const;

    void setFieldName(const QString &name);
    void setTimestamp(bool timestamp);
    // A pick in the format picker, with the status line it brings.
    void setSpec(const FlexibleDateParseSpec &spec);

    // A suggestion runs only when samples can be read for a selected field; then true and busy.
    bool beginSuggestion();
    void finishSuggestion(const QStringList &samples);
    void failSuggestion();


private:
    QList<AclField> fields_;
    QString projectPath_;
    QString tableName_;
    std::optional<QString> fieldName_;
    bool isTimestamp_ = false;
    FlexibleDateParseSpec spec_;
    std::optional<QString> suggestedPresetId_;
    std::optional<QString> suggestMessage_;
    bool suggesting_ = false;
};

} // namespace kto
