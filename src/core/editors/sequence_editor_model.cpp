#include "editors/sequence_editor_model.h"

#include "editors/analysis_editor_support.h"

namespace kto {

SequenceEditorModel::SequenceEditorModel(QString title, const QString &configText, FieldList inputFields,
                                         bool readConfig)
    : title_(std::move(title)), inputFields_(std::move(inputFields)),
      numericFields_(analysis_editor::numericFields(inputFields_, false)) {
    if (!readConfig || configText.isEmpty())
        return;
    const QStringList parts = configText.split(QLatin1Char('|'));
    QStringList stored;
    if (!parts.first().isEmpty())
        stored = parts.first().split(QLatin1Char(','));
    if (parts.size() >= 2 && !parts[1].isEmpty())
        limitErrors_ = parts[1].toLower() == QLatin1String("true");
    if (parts.size() >= 3 && !parts[2].isEmpty()) {
        bool ok = false;
        const int limit = parts[2].toInt(&ok);
        limitText_ = QString::number(ok ? limit : 100);
    }
    for (const QString &name : stored) {
        const bool numeric = std::any_of(numericFields_.begin(), numericFields_.end(),
                                         [&](const AclField &field) { return field.name() == name; });
        if (numeric)
            fields_.append(name);
        else
            ++removedCount_;
    }
}

FieldList SequenceEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : numericFields_)
        if (!fields_.contains(field.name()))
            available.append(field);
    return available;
}

QString SequenceEditorModel::fieldType(const QString &name) const {
    return analysis_editor::fieldType(inputFields_, name);
}

void SequenceEditorModel::addField(const QString &name) {
    if (!fields_.contains(name))
        fields_.append(name);
}

void SequenceEditorModel::removeField(int index) {
    if (index >= 0 && index < fields_.size())
        fields_.removeAt(index);
}

void SequenceEditorModel::reorderField(int from, int to) { analysis_editor::reorder(fields_, from, to); }

QString SequenceEditorModel::removedNotice() const {
    if (removedCount_ <= 0)
        return {};
    return QStringLiteral("Removed ") + QString::number(removedCount_) +
           QStringLiteral(" non-numeric field(s) from Sequence settings. Sequence supports numeric values only.");
}

QString SequenceEditorModel::configurationText() const {
    return fields_.join(QLatin1Char(',')) +
           (limitErrors_ ? QStringLiteral("|true|") + limitText_ : QStringLiteral("|false"));
}

QString SequenceEditorModel::validationProblem() const {
    if (!limitErrors_)
        return {};
    bool ok = false;
    const int limit = limitText_.toInt(&ok);
    if (!ok || limit < 0)
        return QStringLiteral("Enter the error limit as a whole number (0 or more).");
    return {};
}

TaskEditResult SequenceEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome SequenceEditorModel::save() const {
    const QString problem = validationProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto

namespace kto {
QVariantMap SequenceEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), configurationText()}};
}
} // namespace kto
