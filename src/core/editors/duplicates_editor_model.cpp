#include "editors/duplicates_editor_model.h"

#include "model/codecs/join_table_config.h"

namespace kto {

namespace {

// A drop below the old place lands one higher.
template <typename T>
void moveItem(QList<T> &list, int from, int to) {
    if (from < 0 || from >= list.size())
        return;
    if (from < to)
        --to;
    list.move(from, std::clamp(to, 0, int(list.size()) - 1));
}

QString typeOf(const FieldList &fields, const QString &name) {
    for (const AclField &field : fields)
        if (field.name() == name)
            return field.type();
    return {};
}

std::optional<double> readNumber(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

DuplicatesEditorModel::DuplicatesEditorModel(QString taskName, const QString &configText, FieldList inputFields)
    : taskName_(std::move(taskName)), inputFields_(std::move(inputFields)) {
    const DuplicatesConfig config = DuplicatesConfig::parse(configText);
    references_ = config.otherFields();
    includeScores_ = config.includeFieldMatchScores();
    rules_ = config.effectiveRules();
}

FieldList DuplicatesEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputFields_) {
        const bool ruled = std::any_of(rules_.begin(), rules_.end(),
                                       [&](const DuplicateFieldRule &rule) { return rule.field() == field.name(); });
        if (!ruled && !references_.contains(field.name()))
            available.append(field);
    }
    return available;
}

QString DuplicatesEditorModel::fieldType(const QString &name) const { return typeOf(inputFields_, name); }

QString DuplicatesEditorModel::notice() const {
    if (rules_.isEmpty())
        return QStringLiteral("No Duplicate Rules selected. Add at least one field to detect duplicates.");
    const bool allNoMatch = std::all_of(rules_.begin(), rules_.end(), [](const DuplicateFieldRule &rule) {
        return DuplicateCompareType::normalize(rule.compareType()) == QLatin1String("no_match");
    });
    if (allNoMatch)
        return QStringLiteral(
            "Add at least one Exact Match or Fuzzy Match rule. No Match alone cannot form duplicate groups.");
    return {};
}

void DuplicatesEditorModel::addRule(const QString &field) {
    rules_.append(DuplicateFieldRule(field, QStringLiteral("exact")));
    references_.removeAll(field);
}

void DuplicatesEditorModel::removeRule(int index) {
    if (index >= 0 && index < rules_.size())
        rules_.removeAt(index);
}

void DuplicatesEditorModel::moveRule(int from, int to) { moveItem(rules_, from, to); }

void DuplicatesEditorModel::setCompareType(int index, const QString &compareType) {
    if (index < 0 || index >= rules_.size() || compareType.isEmpty())
        return;
    const DuplicateFieldRule &rule = rules_.at(index);
    const QString type = DuplicateCompareType::normalize(compareType);
    if (type == QLatin1String("fuzzy"))
        rules_[index] = rule.copyWith(rule.fuzzyOrDefault(), type);
    else
        rules_[index] = rule.copyWith(std::nullopt, type, true);
}

void DuplicatesEditorModel::addReference(const QString &field) {
    if (!references_.contains(field))
        references_.append(field);
    rules_.removeIf([&](const DuplicateFieldRule &rule) { return rule.field() == field; });
}

void DuplicatesEditorModel::removeReference(int index) {
    if (index >= 0 && index < references_.size())
        references_.removeAt(index);
}

void DuplicatesEditorModel::moveReference(int from, int to) { moveItem(references_, from, to); }

void DuplicatesEditorModel::selectAllReferences() {
    for (const AclField &field : availableFields())
        if (!references_.contains(field.name()))
            references_.append(field.name());
}

void DuplicatesEditorModel::clearReferences() { references_.clear(); }

bool DuplicatesEditorModel::isNumericField(int index) const {
    return index >= 0 && index < rules_.size() && isDuplicateNumericFieldType(fieldType(rules_.at(index).field()));
}

bool DuplicatesEditorModel::isDateField(int index) const {
    return index >= 0 && index < rules_.size() && isDuplicateDateFieldType(fieldType(rules_.at(index).field()));
}

QStringList DuplicatesEditorModel::methodChoices(int index) const {
    QStringList choices{QStringLiteral("jaro_winkler"), QStringLiteral("levenshtein"), QStringLiteral("hamming")};
    if (index < 0 || index >= rules_.size())
        return choices;
    // A method saved earlier stays selectable, while new choices are limited to the three.
    const QString stored = FuzzyMatchMethod::normalize(rules_.at(index).fuzzyOrDefault().method());
    for (const char *legacy : {"jaro", "jaccard", "damerau_levenshtein"})
        if (stored == QLatin1String(legacy) &&
            !DuplicateFuzzyMethod::isNonStringMethod(rules_.at(index).fuzzyOrDefault().method()))
            choices.append(stored);
    if (isNumericField(index))
        choices << QStringLiteral("numeric_abs") << QStringLiteral("numeric_pct");
    if (isDateField(index))
        choices << QStringLiteral("date_within_days");
    return choices;
}

QString DuplicatesEditorModel::shownMethod(int index) const {
    if (index < 0 || index >= rules_.size())
        return {};
    QString method = DuplicateFuzzyMethod::normalize(rules_.at(index).fuzzyOrDefault().method());
    if ((DuplicateFuzzyMethod::isNumericMethod(method) && !isNumericField(index)) ||
        (DuplicateFuzzyMethod::isDateMethod(method) && !isDateField(index)))
        method = QStringLiteral("jaro_winkler");
    const QStringList choices = methodChoices(index);
    return choices.contains(method) ? method : choices.first();
}

QString DuplicatesEditorModel::methodLabel(const QString &method) {
    if (method == QLatin1String("numeric_abs"))
        return QStringLiteral("Within absolute value");
    if (method == QLatin1String("numeric_pct"))
        return QStringLiteral("Within percent variance");
    if (method == QLatin1String("date_within_days"))
        return QStringLiteral("Within days");
    QString normalized = FuzzyMatchMethod::normalize(method);
    static const QList<std::pair<const char *, const char *>> labels = {
        {"jaro_winkler", "Name / short text (Jaro–Winkler) (most commonly used)"},
        {"jaro", "Jaro (legacy)"},
        {"jaccard", "Shared characters — Jaccard (legacy)"},
        {"levenshtein", "Typos / edit distance (Levenshtein)"},
        {"damerau_levenshtein", "Typing + swaps — Damerau–Levenshtein (legacy)"},
        {"hamming", "Codes / same length (Hamming)"},
    };
    for (const auto &[id, label] : labels)
        if (normalized == QLatin1String(id))
            return QString::fromUtf8(label);
    return normalized;
}

void DuplicatesEditorModel::setOptions(int index, const DuplicateFuzzyOptions &options) {
    if (index >= 0 && index < rules_.size())
        rules_[index] = rules_.at(index).copyWith(options);
}

void DuplicatesEditorModel::setMethod(int index, const QString &method) {
    if (index >= 0 && index < rules_.size() && !method.isEmpty())
        setOptions(index, rules_.at(index).fuzzyOrDefault().copyWith(method));
}

void DuplicatesEditorModel::typeValue(int index, FuzzyValue which, const QString &text) {
    if (index < 0 || index >= rules_.size())
        return;
    const std::optional<double> value = readNumber(text);
    if (!value)
        return;
    const DuplicateFuzzyOptions &o = rules_.at(index).fuzzyOrDefault();
    switch (which) {
    case FuzzyValue::minMatch: setOptions(index, o.copyWith({}, *value)); break;
    case FuzzyValue::withinAbs: setOptions(index, o.copyWith({}, {}, *value)); break;
    case FuzzyValue::withinPercent: setOptions(index, o.copyWith({}, {}, {}, *value)); break;
    case FuzzyValue::withinDays: setOptions(index, o.copyWith({}, {}, {}, {}, *value)); break;
    }
}

QString DuplicatesEditorModel::finishValue(int index, FuzzyValue which, const QString &text) {
    if (index < 0 || index >= rules_.size())
        return text;
    if (!readNumber(text)) {
        const DuplicateFuzzyOptions &d = DuplicateFuzzyOptions::defaults();
        const double fallback = which == FuzzyValue::minMatch     ? d.minMatchPercent()
                                : which == FuzzyValue::withinAbs  ? d.withinAbs()
                                : which == FuzzyValue::withinDays ? d.withinDays()
                                                                  : d.withinPercent();
        typeValue(index, which, QString::number(fallback));
    } else {
        typeValue(index, which, text);
    }
    return valueText(index, which);
}

QString DuplicatesEditorModel::valueText(int index, FuzzyValue which) const {
    if (index < 0 || index >= rules_.size())
        return {};
    const DuplicateFuzzyOptions &o = rules_.at(index).fuzzyOrDefault();
    switch (which) {
    case FuzzyValue::minMatch: return QString::number(o.minMatchPercent());
    case FuzzyValue::withinAbs: return formatNumber(o.withinAbs());
    case FuzzyValue::withinPercent: return formatNumber(o.withinPercent());
    case FuzzyValue::withinDays: return QString::number(o.withinDays());
    }
    return {};
}

void DuplicatesEditorModel::setFlag(int index, FuzzyFlag flag, bool on) {
    if (index < 0 || index >= rules_.size())
        return;
    const DuplicateFuzzyOptions &o = rules_.at(index).fuzzyOrDefault();
    switch (flag) {
    case FuzzyFlag::ignoreCase: setOptions(index, o.copyWith({}, {}, {}, {}, {}, on)); break;
    case FuzzyFlag::trimSpaces: setOptions(index, o.copyWith({}, {}, {}, {}, {}, {}, on)); break;
    case FuzzyFlag::ignoreRepeatedSpaces: setOptions(index, o.copyWith({}, {}, {}, {}, {}, {}, {}, on)); break;
    case FuzzyFlag::ignorePunctuation: setOptions(index, o.copyWith({}, {}, {}, {}, {}, {}, {}, {}, on)); break;
    case FuzzyFlag::ignoreCompanySuffixes: setOptions(index, o.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, on)); break;
    }
}

bool DuplicatesEditorModel::flag(int index, FuzzyFlag flag) const {
    if (index < 0 || index >= rules_.size())
        return false;
    const DuplicateFuzzyOptions &o = rules_.at(index).fuzzyOrDefault();
    switch (flag) {
    case FuzzyFlag::ignoreCase: return o.ignoreCase();
    case FuzzyFlag::trimSpaces: return o.trimSpaces();
    case FuzzyFlag::ignoreRepeatedSpaces: return o.ignoreRepeatedSpaces();
    case FuzzyFlag::ignorePunctuation: return o.ignorePunctuation();
    case FuzzyFlag::ignoreCompanySuffixes: return o.ignoreCompanySuffixes();
    }
    return false;
}

QString DuplicatesEditorModel::formatNumber(double value) {
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

DuplicatesConfig DuplicatesEditorModel::config() const {
    QStringList fields;
    for (const DuplicateFieldRule &rule : rules_)
        fields.append(rule.field());
    return DuplicatesConfig(fields, references_, rules_, includeScores_, true);
}

TaskEditResult DuplicatesEditorModel::currentValues() const {
    return {.title = taskName_, .configuration = config().serialize()};
}

TaskEditorSaveOutcome DuplicatesEditorModel::save() const {
    if (const QString problem = config().storageProblem(); !problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

QVariantMap DuplicatesEditorModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), config().serialize()}};
}

// ---- the two-list form

DuplicatesTwoListModel::DuplicatesTwoListModel(QString taskName, const QString &configText, FieldList inputFields)
    : taskName_(std::move(taskName)), inputFields_(std::move(inputFields)) {
    // Items are taken as they stand (an empty item between two commas stays); a rule block is ignored.
    if (configText.isEmpty())
        return;
    const QStringList segments = configText.split(QLatin1Char('|'));
    if (!segments.at(0).isEmpty())
        duplicates_ = segments.at(0).split(QLatin1Char(','));
    if (segments.size() >= 2 && !segments.at(1).isEmpty())
        others_ = segments.at(1).split(QLatin1Char(','));
}

FieldList DuplicatesTwoListModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (!duplicates_.contains(field.name()) && !others_.contains(field.name()))
            available.append(field);
    return available;
}

QString DuplicatesTwoListModel::fieldType(const QString &name) const { return typeOf(inputFields_, name); }

void DuplicatesTwoListModel::addDuplicateField(const QString &name) {
    duplicates_.append(name);
    others_.removeAll(name);
}

void DuplicatesTwoListModel::addOtherField(const QString &name) {
    others_.append(name);
    duplicates_.removeAll(name);
}

void DuplicatesTwoListModel::removeDuplicateField(int index) {
    if (index >= 0 && index < duplicates_.size())
        duplicates_.removeAt(index);
}

void DuplicatesTwoListModel::removeOtherField(int index) {
    if (index >= 0 && index < others_.size())
        others_.removeAt(index);
}

void DuplicatesTwoListModel::moveDuplicateField(int from, int to) { moveItem(duplicates_, from, to); }
void DuplicatesTwoListModel::moveOtherField(int from, int to) { moveItem(others_, from, to); }

void DuplicatesTwoListModel::selectAllOthers() {
    for (const AclField &field : availableFields())
        if (!others_.contains(field.name()))
            others_.append(field.name());
}

void DuplicatesTwoListModel::clearOthers() {
    others_.removeIf([this](const QString &name) { return !duplicates_.contains(name); });
}

TaskEditResult DuplicatesTwoListModel::currentValues() const {
    return {.title = taskName_,
            .configuration = duplicates_.join(QLatin1Char(',')) + QLatin1Char('|') + others_.join(QLatin1Char(','))};
}

TaskEditorSaveOutcome DuplicatesTwoListModel::save() const {
    if (const QString problem = DuplicatesConfig(duplicates_, others_).storageProblem(); !problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

QVariantMap DuplicatesTwoListModel::captureForViewTables() const {
    return {{QStringLiteral("fieldConfig"), currentValues().configuration}};
}

} // namespace kto
