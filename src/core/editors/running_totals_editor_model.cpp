#include "editors/running_totals_editor_model.h"

#include "editors/analysis_editor_support.h"

namespace kto {

namespace {

AclField normalizedCopy(const AclField &field) {
    return AclField(field.name(), normalizeAclFieldCategory(field.type()), field.startPosition(), field.length(),
                    field.decimals());
}

QStringList splitNames(const QString &text) {
    QStringList names;
    for (const QString &name : text.split(QLatin1Char(',')))
        if (!name.isEmpty())
            names.append(name);
    return names;
}

} // namespace

RunningTotalsEditorModel::RunningTotalsEditorModel(QString title, const QString &configText,
                                                   const FieldList &inputFields)
    : title_(std::move(title)) {
    for (const AclField &field : inputFields) {
        allFields_.append(normalizedCopy(field));
        if (analysis_editor::isNumericBroad(field.type()))
            numericFields_.append(normalizedCopy(field));
    }
    if (configText.isEmpty())
        return;
    for (const QString &part : configText.split(QLatin1Char(';'))) {
        if (part.startsWith(QLatin1String("fields:"))) {
            totalFields_ = splitNames(part.mid(7));
        } else if (part.startsWith(QLatin1String("break:"))) {
            breakFields_ = splitNames(part.mid(6));
        } else if (part.startsWith(QLatin1String("presort:"))) {
            presort_ = part.mid(8) == QLatin1String("1");
        } else if (part.startsWith(QLatin1String("sort:"))) {
            sortFields_.clear();
            for (const QString &entry : part.mid(5).split(QLatin1Char(','))) {
                if (entry.isEmpty())
                    continue;
                QString name = entry;
                bool up = true;
                const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
                if (colon >= 1 && colon < entry.size() - 1) {
                    const QString word = entry.mid(colon + 1).toLower();
                    if (word == QLatin1String("asc") || word == QLatin1String("desc")) {
                        name = entry.left(colon);
                        up = word == QLatin1String("asc");
                    }
                }
                if (name.isEmpty())
                    continue;
                if (!sortFields_.contains(name))
                    sortFields_.append(name);
                directions_[name] = up;
            }
        }
    }
    syncSortFieldsWithBreakFields();
}

QString RunningTotalsEditorModel::fieldLabel(const FieldList &fields, const QString &name) {
    for (const AclField &field : fields) {
        if (field.name() != name)
            continue;
        QString label = name + QStringLiteral(" (") + field.type();
        if (field.decimals() && *field.decimals() > 0)
            label += QStringLiteral(" | ") + QString::number(*field.decimals()) + QStringLiteral(" decimals");
        return label + QLatin1Char(')');
    }
    return name + QStringLiteral(" (Unknown)");
}

FieldList RunningTotalsEditorModel::availableSortFields() const {
    FieldList available;
    for (const AclField &field : allFields_)
        if (!sortFields_.contains(field.name()))
            available.append(field);
    return available;
}

void RunningTotalsEditorModel::addField(const QString &name) {
    if (!totalFields_.contains(name))
        totalFields_.append(name);
}

void RunningTotalsEditorModel::removeField(int index) {
    if (index >= 0 && index < totalFields_.size())
        totalFields_.removeAt(index);
}

void RunningTotalsEditorModel::reorderField(int from, int to) { analysis_editor::reorder(totalFields_, from, to); }

void RunningTotalsEditorModel::addBreakField(const QString &name) {
    if (breakFields_.contains(name))
        return;
    breakFields_.append(name);
    syncSortFieldsWithBreakFields();
}

void RunningTotalsEditorModel::removeBreakField(int index) {
    if (index < 0 || index >= breakFields_.size())
        return;
    breakFields_.removeAt(index);
    syncSortFieldsWithBreakFields();
}

void RunningTotalsEditorModel::reorderBreakField(int from, int to) {
    analysis_editor::reorder(breakFields_, from, to);
    syncSortFieldsWithBreakFields();
}

void RunningTotalsEditorModel::addSortField(const QString &name) {
    if (!sortFields_.contains(name) && !breakFields_.contains(name))
        sortFields_.append(name);
}

void RunningTotalsEditorModel::removeSortField(int index) {
    if (index >= breakFields_.size() && index < sortFields_.size())
        sortFields_.removeAt(index);
}

void RunningTotalsEditorModel::reorderSortField(int from, int to) {
    if (from < breakFields_.size() || to < breakFields_.size())
        return;
    analysis_editor::reorder(sortFields_, from, to);
}

void RunningTotalsEditorModel::toggleDirection(const QString &name) { directions_[name] = !ascending(name); }

void RunningTotalsEditorModel::syncSortFieldsWithBreakFields() {
    QStringList rest;
    for (const QString &name : sortFields_)
        if (!breakFields_.contains(name))
            rest.append(name);
    sortFields_ = breakFields_ + rest;
}

QString RunningTotalsEditorModel::configurationText() const {
    QString text = QStringLiteral("fields:") + totalFields_.join(QLatin1Char(',')) + QStringLiteral(";break:") +
                   breakFields_.join(QLatin1Char(',')) + QStringLiteral(";presort:") +
                   (presort_ ? QLatin1Char('1') : QLatin1Char('0'));
    if (presort_ && !sortFields_.isEmpty()) {
        QStringList entries;
        for (const QString &name : sortFields_)
            entries.append(name + (ascending(name) ? QStringLiteral(":asc") : QStringLiteral(":desc")));
        text += QStringLiteral(";sort:") + entries.join(QLatin1Char(','));
    }
    return text;
}

TaskEditResult RunningTotalsEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome RunningTotalsEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

} // namespace kto
