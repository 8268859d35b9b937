/*
 * Holds the chart editor's decisions apart from its widgets: which field choices to warn about,
 * whether a chart can be saved, how the saved record is put together, and small rules for titles,
 * bounds, bubble sizes and field lists. A save runs in a fixed order: validate, build the record,
 * settle a name clash, then update or insert, or hand the record back unsaved when the request
 * does not store in the project. The rules work on values passed in and return new ones, so the
 * caller has to keep the result.
 */
#include "visualization/visualization_editor_model.h"

#include "project/duckdb_manager.h"
#include "visualization/visualization_table_schema.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace kto {

namespace {

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// Names must match exactly, including case. The pointer refers to an element of `fields`, so the
// list has to stay alive and unchanged while it is used.
const AclField *findField(const QList<AclField> &fields, const QString &name) {
    for (const AclField &field : fields)
        if (field.name() == name)
            return &field;
    return nullptr;
}

// For message text: quotes inside the name are not escaped, so the result is not an SQL
// identifier.
QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

} // namespace

QStringList visualizationFieldCompatibilityWarnings(const VisualizationConfig &config, const QList<AclField> &fields) {
    QStringList warnings;
    auto numeric = [&](const AclField *field) { return VisualizationFieldTypes::isNumeric(field->type()); };
    // An empty name means nothing was chosen and gives no warning. An empty `notNumeric` text
    // switches the type test off, which is how the group, label and tooltip fields accept other
    // types. A field yields at most one warning, because a missing one has no type to test.
    auto check = [&](const QString &name, const QString &missing, const QString &notNumeric) {
        if (name.isEmpty())
            return;
        const AclField *field = findField(fields, name);
        if (!field)
            warnings << missing;
        else if (!notNumeric.isEmpty() && !numeric(field))
            warnings << notNumeric;
    };
    if (config.chartType == VisualizationChartType::scatter) {
        check(config.xAxisField, "The X-axis field " + config.xAxisField + " is not available in the selected table.",
              "The X-axis field " + config.xAxisField + " is not numeric in the selected table.");
        check(config.yAxisField, "The Y-axis field " + config.yAxisField + " is not available in the selected table.",
              "The Y-axis field " + config.yAxisField + " is not numeric in the selected table.");
        check(config.groupField, "The Group / Colour By field " + config.groupField + " is not available.", {});
        check(config.pointLabelField, "The Point Label field " + config.pointLabelField + " is not available.", {});
        // A size field left over from an earlier choice is ignored while the points have a fixed
        // size.
        if (config.pointStyle == ScatterPointStyle::sizeByField)
            check(config.bubbleSizeField, "The Bubble Size field " + config.bubbleSizeField + " is not available.",
                  "The Bubble Size field " + config.bubbleSizeField + " is not numeric.");
        for (const QString &tip : config.tooltipFields)
            check(tip, "Tooltip field " + tip + " is not available.", {});
        return warnings;
    }
    check(config.categoryField, "Field " + quoted(config.categoryField) + " is missing from the source table.", {});
    check(config.valueField, "Field " + quoted(config.valueField) + " is missing from the source table.",
          "The value field " + config.valueField + " is not numeric in the selected table.");
    // Bar, column and pie charts skip these two fields, so a leftover series field causes no
    // warning after a change of type.
    if (config.chartType == VisualizationChartType::line || config.chartType == VisualizationChartType::area) {
        check(config.groupField, "The Series field " + config.groupField + " is not available in the selected table.",
              {});
        check(config.secondaryValueField,
              "Field " + quoted(config.secondaryValueField) + " is missing from the source table.",
              "Field " + quoted(config.secondaryValueField) + " is not numeric in the source table.");
    }
    return warnings;
}

// Asks whether something has been chosen, not whether the choice is complete: a scatter chart with
// just an X field gives true here but fails hasRequiredFields(). Leftover series fields count for
// line and area charts alone, whereas a bubble size field counts for scatter even with fixed-size
// points.
bool visualizationHasConfiguredFieldMappings(const VisualizationConfig &config) {
    if (config.chartType == VisualizationChartType::scatter)
        return !config.xAxisField.isEmpty() || !config.yAxisField.isEmpty() || !config.groupField.isEmpty() ||
               !config.pointLabelField.isEmpty() || !config.bubbleSizeField.isEmpty() ||
               !config.tooltipFields.isEmpty();
    if (!config.categoryField.isEmpty() || !config.valueField.isEmpty())
        return true;
    const bool series =
        config.chartType == VisualizationChartType::line || config.chartType == VisualizationChartType::area;
    return series && (!config.groupField.isEmpty() || !config.secondaryValueField.isEmpty());
}

// Returns nullopt when the chart may be saved, otherwise the message to show. The table is tested
// first, because field choices mean little without one.
std::optional<QString> VisualizationEditorSaver::validationNotice(const VisualizationSaveRequest &request) {
    if (isBlank(request.sourceTableName))
        return QStringLiteral("Select a source table before saving.");
    if (request.config.hasRequiredFields())
        return std::nullopt;
    if (request.config.chartType != VisualizationChartType::scatter)
        return QStringLiteral("Select both a category and a value field before saving.");
    // Names the whole set of fields needed, not just the one that is missing.
    return request.config.pointStyle == ScatterPointStyle::sizeByField
               ? QStringLiteral("Select X-axis, Y-axis, and a Bubble Size field before saving.")
               : QStringLiteral("Select both an X-axis and a Y-axis field before saving.");
}

VisualizationRecord VisualizationEditorSaver::buildRecord(const VisualizationSaveRequest &request, const QString &id) {
    // A blank title box falls back to the config's own title and then to one made from its fields.
    // The result is stored in the config, so the saved chart carries an explicit title.
    const QString title = (isBlank(request.titleText) ? request.config.resolvedTitle() : request.titleText).trimmed();
    VisualizationConfig config = request.config;
    config.title = title;
    config.subtitle = isBlank(request.subtitleText) ? std::nullopt : std::optional(request.subtitleText.trimmed());
    config.sourceTable = request.sourceTableName;
    // The statistics follow the current preview. Without a trend, or for another chart type, both
    // are cleared, so figures read from an older save are not stored again.
    const bool trend = config.chartType == VisualizationChartType::scatter && request.previewTrend;
    config.correlationCoefficient = trend ? std::optional(request.previewTrend->r) : std::nullopt;
    config.rSquared = trend ? std::optional(request.previewTrend->rSquared) : std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const VisualizationCreationSource origin =
        request.existing ? request.existing->creationSource : VisualizationCreationSource{};
    // An edited chart keeps its creation date if it has one; otherwise the current time is used.
    // `now` is taken once so that a new chart's dates cannot differ by a few milliseconds.
    const std::optional<QDateTime> created =
        request.existing && request.existing->createdDate ? request.existing->createdDate : std::optional(now);
    VisualizationRecord record = VisualizationRecord::fromConfig(config, id, request.sourceTableId,
                                                                 request.sourceTableName, origin, created, now);
    // A flow task's name takes precedence for the record while the chart's title stays in the
    // config, so the two can differ.
    record.name = request.flowTaskName ? *request.flowTaskName : title;
    return record;
}

VisualizationSaveResult
VisualizationEditorSaver::save(DuckDbManager &manager, const VisualizationSaveRequest &request,
                               const std::function<std::optional<DuplicateNameAction>(const QString &)> &askDuplicate) {
    if (std::optional<QString> notice = validationNotice(request))
        return {VisualizationSaveResult::Status::refused, *notice, std::nullopt};
    const bool editing = request.existing.has_value();
    // The current time in milliseconds, written as decimal digits. It is used just for new charts;
    // an edited one keeps its id, so its existing record is updated.
    const QString newId = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The caller gets the record and the project stays untouched: `manager` is not used on this
    // path and no name clash is looked for.
    if (!request.storeInProject) {
        VisualizationRecord record = buildRecord(request, editing ? request.existing->visualizationId : newId);
        if (!editing)
            record.createdDate = record.modifiedDate;
        return {VisualizationSaveResult::Status::handedBack, {}, record};
    }
    const QString id = editing ? request.existing->visualizationId : newId;
    VisualizationSaveRequest effective = request;
    if (!editing)
        effective.existing.reset();
    VisualizationRecord record = buildRecord(effective, id);
    if (VisualizationRepository::nameExists(manager, record.name, editing ? id : QString())) {
        // With no callback, or when the question is closed without an answer, the optional is
        // empty and differs from `replace`, so the save ends as cancelled before anything is
        // removed or written.
        const std::optional<DuplicateNameAction> answer = askDuplicate ? askDuplicate(record.name) : std::nullopt;
        if (answer != DuplicateNameAction::replace)
            return {VisualizationSaveResult::Status::cancelled, {}, std::nullopt};
        for (const VisualizationSummary &summary : VisualizationRepository::listSummaries(manager))
            if (summary.name.toLower() == record.name.toLower() && summary.visualizationId != id)
                VisualizationRepository::remove(manager, summary.visualizationId);
    }
    if (editing) {
        VisualizationRepository::update(manager, record);
        return {VisualizationSaveResult::Status::updated, QStringLiteral("Visualization saved"), record};
    }
    VisualizationRepository::insert(manager, record);
    return {VisualizationSaveResult::Status::inserted,
            QStringLiteral("Saved visualization \"") + record.name + QLatin1Char('"'), record};
}

// Ignores a title already stored in the config, unlike resolvedTitle(), and gives nullopt instead
// of a placeholder while required fields are missing.
std::optional<QString> VisualizationEditorRules::generatedTitle(const VisualizationConfig &config) {
    if (!config.hasRequiredFields())
        return std::nullopt;
    if (config.chartType == VisualizationChartType::scatter)
        return config.yAxisField + QStringLiteral(" vs ") + config.xAxisField;
    return config.valueField + QStringLiteral(" by ") + config.categoryField;
}

// Tells three cases apart: empty text removes the bound, a complete number sets it, and anything
// else keeps the old one, so typing a lone "-" on the way to "-5" does no harm. The 0 returned
// with clear and keep is a filler, so look at the edit kind before the number.
VisualizationEditorRules::BoundChange VisualizationEditorRules::axisBoundChange(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {BoundEdit::clear, 0};
    // Takes "12", "12.", ".5" and "-3.25"; refuses "+2", "1e5" and "1,000". Being static, the
    // pattern is built once.
    static const QRegularExpression number(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(trimmed).hasMatch())
        return {BoundEdit::keep, 0};
    return {BoundEdit::set, trimmed.toDouble()};
}

// The size just edited wins and the other one follows: a minimum of 25 against a maximum of 20
// gives 25 and 25. Minimum never exceeds maximum afterwards.
std::pair<double, double> VisualizationEditorRules::bubbleSizesAfterMinimum(double minimum, double maximum) {
    return {minimum, std::max(maximum, minimum)};
}

// The same rule from the other end: a maximum of 3 against a minimum of 4 gives 3 and 3.
std::pair<double, double> VisualizationEditorRules::bubbleSizesAfterMaximum(double minimum, double maximum) {
    return {std::min(minimum, maximum), maximum};
}

// New names go to the end, so the list keeps the order in which they were picked. An empty or
// already listed name returns the list as it was.
QStringList VisualizationEditorRules::withTooltipField(const QStringList &fields, const QString &name) {
    if (name.isEmpty() || fields.contains(name))
        return fields;
    return fields + QStringList{name};
}

QStringList VisualizationEditorRules::withoutTooltipField(const QStringList &fields, const QString &name) {
    QStringList out = fields;
    // Takes out the first match alone; a list read from JSON may hold a name twice, and the second
    // one then stays.
    out.removeOne(name);
    return out;
}

// With `numeric` set, a field that exists but has another type counts as missing too. No saved
// name is never missing, while an empty field list makes each non-empty name missing.
bool VisualizationEditorRules::savedFieldMissing(const QString &name, const QList<AclField> &fields, bool numeric) {
    if (name.isEmpty())
        return false;
    return std::none_of(fields.cbegin(), fields.cend(), [&](const AclField &field) {
        return field.name() == name && (!numeric || VisualizationFieldTypes::isNumeric(field.type()));
    });
}

QString VisualizationEditorRules::missingFieldWarning(const QString &name) {
    return QStringLiteral("Field \"") + name +
           QStringLiteral("\" is not available in the source table yet. Select a replacement below.");
}

QString VisualizationEditorRules::sourceUnavailableMessage(const QString &tableName, bool sourceLocked) {
    const QString gone =
        QStringLiteral("The source table \"") + tableName + QStringLiteral("\" is no longer available. ");
    // Tested before the working-table case, because with a locked source the advice to pick a
    // different table could not be followed.
    if (sourceLocked)
        return gone + QStringLiteral("Run the upstream task to generate data.");
    if (DuckDbManager::isTaskTableName(tableName))
        return gone + QStringLiteral("It is a flow's working table: run the flow that makes it to bring it back, "
                                     "or select a different table above.");
    return gone + QStringLiteral("Select a different table above.");
}

// Three decimals each: r 0.8714, R² 0.7593 and n 42 give "Current: r = 0.871, R² = 0.759 (n =
// 42)".
QString VisualizationEditorRules::trendStatisticsLine(const ScatterTrendStats &trend) {
    return QStringLiteral("Current: r = ") + QString::number(trend.r, 'f', 3) + QStringLiteral(", R² = ") +
           QString::number(trend.rSquared, 'f', 3) + QStringLiteral(" (n = ") + QString::number(trend.n) +
           QLatin1Char(')');
}

// Keeps the first field of each name in its original place; names differing in case are separate
// fields.
QList<AclField> VisualizationEditorRules::dedupeFieldsByName(const QList<AclField> &fields) {
    QList<AclField> kept;
    QSet<QString> seen;
    for (const AclField &field : fields)
        if (!seen.contains(field.name())) {
            seen.insert(field.name());
            kept.append(field);
        }
    return kept;
}

// Combines the fields a flow task is expected to deliver with those its table really has. The
// expected list sets the names and their order, so table fields outside it are left out. With
// nothing expected, the table's list is returned as it is, repeats included.
QList<AclField> VisualizationEditorRules::flowTaskFieldPickerList(const QList<AclField> &expected,
                                                                  const QList<AclField> &table) {
    if (expected.isEmpty())
        return table;
    QList<AclField> merged;
    for (const AclField &want : expected) {
        const auto found = std::find_if(table.cbegin(), table.cend(),
                                        [&](const AclField &field) { return field.name() == want.name(); });
        // A field the table does not have yet is still offered with its expected definition, so it
        // can be chosen before the data arrives.
        if (found == table.cend()) {
            merged.append(want);
            continue;
        }
        // The type comes from the table, since that is what the chart will read, while position
        // and length come from the expected field. Decimals follow the table where it has them and
        // the expected field otherwise.
        merged.append(AclField(want.name(), normalizeAclFieldCategory(found->type()), want.startPosition(),
                               want.length(), found->decimals() ? found->decimals() : want.decimals()));
    }
    return dedupeFieldsByName(merged);
}

// Gives nullopt for an ordinary table, which needs no note. The name is trimmed both for the test
// and in the message.
std::optional<QString> VisualizationEditorRules::workingTableSaveNote(const QString &tableName) {
    if (!DuckDbManager::isTaskTableName(tableName.trimmed()))
        return std::nullopt;
    return QStringLiteral("\"") + tableName.trimmed() +
           QStringLiteral("\" is a flow's working table: it is removed when the project closes, so run the flow "
                          "again before opening this chart later.");
}

} // namespace kto
