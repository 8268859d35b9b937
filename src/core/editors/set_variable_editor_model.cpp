/*
 * Parses the stored configuration text into editable rows and writes the rows back, with save
 * deciding whether they are fit to store. Edits change the rows and drop a type that no longer
 * belongs to its text; currentValues, save and the view table capture all go through
 * configurationText. Outside the ACL mode save needs an engine type for each filled row. To get
 * the types ahead of time, take probeJob, run it, hand its result to setProbedTypes and then call
 * save, which looks the answers up by probed text and runs the probe itself for a text it lacks.
 */
#include "editors/set_variable_editor_model.h"

#include "variables/acl_set_variable_naming.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_type_inference.h"
#include "variables/korvel_field_variable_shorthand.h"

namespace kto {

SetVariableEditorModel::SetVariableEditorModel(QString title, const QString &configText, FieldList inputFields,
                                               QList<TaskScalarVariable> variables, bool aclMode)
    : title_(std::move(title)), inputFields_(std::move(inputFields)), variables_(std::move(variables)),
      aclMode_(aclMode), probe_(&DuckDbTypeInference::inferTypeViaDescribe) {
    for (const SetVariableEntry &entry : parseSetVariableConfig(configText)) {
        // Rows hold the name in its displayed form, and configurationText passes it through
        // qualify on the way out. Both conversions depend on title_.
        const QString name = aclMode_ ? AclSetVariableNaming::displaySuffix(title_, entry.name) : entry.name;
        std::optional<QString> type = entry.dataType;
        // A blank stored type counts as none, so a confirmedType that is present is non-blank and
        // trimmed.
        if (type && type->trimmed().isEmpty())
            type.reset();
        rows_.append({name, entry.value, type ? std::optional<QString>(type->trimmed()) : std::nullopt});
    }
    // From here on the list has at least one row; removeRow keeps it so by emptying the last row
    // instead of removing it.
    if (rows_.isEmpty())
        rows_.append(Row{});
}

QString SetVariableEditorModel::aclSuffix() const {
    return aclMode_ ? AclSetVariableNaming::suffixForTask(title_) : QString();
}

void SetVariableEditorModel::addRow() { rows_.append(Row{}); }

void SetVariableEditorModel::removeRow(int index) {
    if (index < 0 || index >= rows_.size())
        return;
    if (rows_.size() > 1)
        rows_.removeAt(index);
    else
        rows_[0] = Row{};
}

void SetVariableEditorModel::setName(int index, const QString &name) {
    // Setting the same text again keeps the type. A new name drops it just as a new value does,
    // because probeText feeds both to the shorthand expansion and the old type may not hold for
    // the new pair.
    if (index >= 0 && index < rows_.size() && rows_[index].name != name) {
        rows_[index].name = name;
        rows_[index].confirmedType.reset();
    }
}

void SetVariableEditorModel::setValue(int index, const QString &value) {
    if (index >= 0 && index < rows_.size() && rows_[index].value != value) {
        rows_[index].value = value;
        rows_[index].confirmedType.reset();
    }
}

QString SetVariableEditorModel::typeLine(const Row &row) {
    if (!row.confirmedType)
        return QStringLiteral("Shorthand: vName = FieldName (first row by rowid). Type confirmed on Save.");
    return QStringLiteral("Type: ") + *row.confirmedType +
           QStringLiteral(" · Shorthand: vName = FieldName (first row by rowid)");
}

QList<std::optional<QString>> SetVariableEditorModel::rowTypes() const {
    QList<std::optional<QString>> types;
    for (const Row &row : rows_)
        types.append(row.confirmedType);
    return types;
}

// The types are matched to the rows by index, so the list must have an entry for blank rows too. A
// missing or blank entry writes the row without a type: with three rows and two types, the third
// row goes out untyped.
QString SetVariableEditorModel::configurationText(const QList<std::optional<QString>> &types) const {
    QList<SetVariableEntry> entries;
    for (int i = 0; i < rows_.size(); ++i) {
        const QString name = rows_[i].name.trimmed();
        const QString value = rows_[i].value.trimmed();
        // Only a row blank in both parts is left out. A half-filled row is still written, so
        // currentValues and captureForViewTables carry unfinished input; save refuses such a row
        // before it gets here.
        if (name.isEmpty() && value.isEmpty())
            continue;
        std::optional<QString> type;
        if (i < types.size() && types[i] && !types[i]->trimmed().isEmpty())
            type = types[i]->trimmed();
        entries.append({aclMode_ ? AclSetVariableNaming::qualify(title_, name) : name, value, type});
    }
    return serializeSetVariableConfig(entries);
}

TaskEditResult SetVariableEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText(rowTypes());
    return result;
}

// The types found here go only into the returned configuration; the rows keep the confirmedType
// they had. The first row that fails decides the message, and later rows are not looked at.
TaskEditorSaveOutcome SetVariableEditorModel::save() const {
    QList<std::optional<QString>> types;
    for (const Row &row : rows_) {
        const QString name = row.name.trimmed();
        const QString value = row.value.trimmed();
        if (name.isEmpty() && value.isEmpty()) {
            // The empty entry keeps types in step with rows_. Without it, rows of blank, a, b
            // would give a the type found for b, since a sits at index 1.
            types.append(std::nullopt);
            continue;
        }
        if (name.isEmpty())
            return TaskEditorSaveOutcome::refuse(QStringLiteral("Enter a variable name before saving."));
        if (value.isEmpty())
            return TaskEditorSaveOutcome::refuse(QStringLiteral("Enter a value for \"") + name +
                                                 QStringLiteral("\" before saving."));
        // An unedited row passes on the type read from the stored text, and an edited row is
        // written without one.
        if (aclMode_) {
            types.append(row.confirmedType);
            continue;
        }
        const QString probe = probeText(row);
        // A text probed without success is an answer too: it is found in probed_, its value is
        // empty, and the row is refused below without a second probe.
        const std::optional<QString> engineType = probed_.contains(probe) ? probed_.value(probe)
                                                  : probe_                ? probe_(inputFields_, probe, variables_)
                                                                          : std::nullopt;
        if (!engineType || engineType->trimmed().isEmpty())
            return TaskEditorSaveOutcome::refuse(QStringLiteral("Could not determine type for \"") + name +
                                                 QStringLiteral("\". Fix the expression before saving."));
        types.append(DuckDbTypeInference::duckTypeToPropagatedDataType(*engineType));
    }
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText(types);
    return TaskEditorSaveOutcome::accept(result);
}

SetVariableEditorModel::TypeProbe SetVariableEditorModel::projectTypeProbe(DuckDbManager &project) {
    return [project = project.share()](const FieldList &fields, const QString &expression,
                                       const QList<TaskScalarVariable> &variables) {
        return DuckDbTypeInference::describeExpression(fields, expression, variables, project.get());
    };
}

QString SetVariableEditorModel::probeText(const Row &row) const {
    return KorvelFieldVariableShorthand::expandRhsForTypeProbe(inputFields_, row.value.trimmed(), row.name.trimmed());
}

// False does not mean that save will accept: half-filled rows are skipped here but refused there,
// and so is a text whose probe found no type.
bool SetVariableEditorModel::saveNeedsProbe() const {
    if (aclMode_ || !probe_)
        return false;
    return std::any_of(rows_.cbegin(), rows_.cend(), [this](const Row &row) {
        return !row.name.trimmed().isEmpty() && !row.value.trimmed().isEmpty() && !probed_.contains(probeText(row));
    });
}

// The texts are built at this call, by the same probeText that save uses for its lookup. A row
// edited while the job runs therefore has a text missing from the answers, and save probes it
// afresh. In the ACL mode the list stays empty and so does the result.
std::function<SetVariableEditorModel::ProbedTypes()> SetVariableEditorModel::probeJob() const {
    QStringList texts;
    if (!aclMode_)
        for (const Row &row : rows_)
            if (!row.name.trimmed().isEmpty() && !row.value.trimmed().isEmpty())
                texts << probeText(row);
    return [texts, probe = probe_, fields = inputFields_, variables = variables_] {
        ProbedTypes types;
        for (const QString &text : texts)
            if (!types.contains(text)) {
                std::optional<QString> type;
                // A throwing probe becomes an empty answer, so one bad value does not cost the
                // other rows their types. The empty answer is stored as well, which lets
                // saveNeedsProbe treat the text as already asked.
                try {
                    type = probe ? probe(fields, text, variables) : std::nullopt;
                } catch (const std::exception &) {
                    // no type: Save refuses the value
                }
                types.insert(text, type);
            }
        return types;
    };
}

QVariantMap SetVariableEditorModel::captureForViewTables() const {
    return {{QStringLiteral("variableConfig"), configurationText(rowTypes())}};
}

} // namespace kto
