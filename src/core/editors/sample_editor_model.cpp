#include "editors/sample_editor_model.h"

#include "editors/analysis_editor_support.h"

namespace kto {

using namespace analysis_editor;

SampleEditorModel::SampleEditorModel(QString title, const QString &configText, FieldList inputFields, bool aclMode)
    : rowCount(QStringLiteral("100")), startRow(QStringLiteral("1")), interval(QStringLiteral("10")),
      sampleSize(QStringLiteral("10")), title_(std::move(title)), aclMode_(aclMode),
      inputFields_(std::move(inputFields)), numericFields_(analysis_editor::numericFields(inputFields_)) {
    if (!numericFields_.isEmpty())
        amountColumn_ = numericFields_.first().name();
    const QString text = configText.trimmed();
    if (!text.isEmpty()) {
        const QStringList parts = text.split(QLatin1Char('|'));
        const QString &kind = parts.first();
        const qsizetype n = parts.size();
        if (kind == QLatin1String("Random Rows") && n >= 2) {
            mode_ = Mode::randomRows;
            rowCount = parts[1];
            if (n >= 3)
                randomSeed = parts[2];
        } else if (kind == QLatin1String("Random Percent") && n >= 2) {
            mode_ = Mode::randomRows;
        } else if (kind == QLatin1String("Systematic Sample") && n >= 3) {
            mode_ = Mode::systematic;
            startRow = parts[1];
            interval = parts[2];
        } else if (kind == QLatin1String("Monetary Unit Sample") && n >= 3) {
            mode_ = Mode::monetaryUnit;
            if (!parts[1].trimmed().isEmpty())
                amountColumn_ = parts[1].trimmed();
            sampleSize = parts[2];
            if (n >= 4)
                musSeed = parts[3];
            if (!amountIsNumeric(amountColumn_))
                amountColumn_ = numericFields_.isEmpty() ? QString() : numericFields_.first().name();
        } else if (kind == QLatin1String("Fixed Interval")) {
            mode_ = Mode::systematic;
            if (n >= 3)
                interval = parts[2];
            if (n >= 4)
                startRow = parts[3].isEmpty() ? QStringLiteral("1") : parts[3];
        } else if (kind == QLatin1String("Random")) {
            mode_ = Mode::randomRows;
            if (n >= 7)
                rowCount = parts[6];
            if (n >= 8)
                randomSeed = parts[7];
        } else if (kind == QLatin1String("Cell")) {
            mode_ = Mode::randomRows;
        }
    }
    if (aclMode_ && mode_ == Mode::monetaryUnit)
        mode_ = Mode::randomRows;
}

QList<SampleEditorModel::Mode> SampleEditorModel::offeredModes() const {
    if (aclMode_)
        return {Mode::randomRows, Mode::systematic};
    return {Mode::randomRows, Mode::systematic, Mode::monetaryUnit};
}

QString SampleEditorModel::chipLabel(Mode mode) {
    switch (mode) {
    case Mode::randomRows: return QStringLiteral("Random rows");
    case Mode::systematic: return QStringLiteral("Systematic (every Nth)");
    case Mode::monetaryUnit: return QStringLiteral("Monetary unit");
    }
    return {};
}

void SampleEditorModel::chooseMode(Mode mode) {
    if (mode == Mode::monetaryUnit && aclMode_)
        return;
    mode_ = mode;
    if (mode == Mode::monetaryUnit && !amountIsNumeric(amountColumn_) && !numericFields_.isEmpty())
        amountColumn_ = numericFields_.first().name();
}

bool SampleEditorModel::amountIsNumeric(const QString &name) const {
    if (name.isEmpty())
        return false;
    return std::any_of(numericFields_.begin(), numericFields_.end(),
                       [&](const AclField &field) { return field.name() == name; });
}

QString SampleEditorModel::monetaryUnitUnavailableText() const {
    if (inputFields_.isEmpty())
        return QStringLiteral("No input fields are available. Connect this task upstream and update field flow.");
    if (numericFields_.isEmpty())
        return QStringLiteral("No numeric fields are available for monetary unit sampling. Upstream must expose at "
                              "least one numeric column (e.g. amount, balance).");
    return {};
}

QString SampleEditorModel::configurationText() const {
    const QChar bar = QLatin1Char('|');
    switch (mode_) {
    case Mode::randomRows: return QStringLiteral("Random Rows|") + rowCount.trimmed() + bar + randomSeed.trimmed();
    case Mode::systematic:
        return QStringLiteral("Systematic Sample|") + startRow.trimmed() + bar + interval.trimmed() + bar;
    case Mode::monetaryUnit:
        return QStringLiteral("Monetary Unit Sample|") + amountColumn_ + bar + sampleSize.trimmed() + bar +
               musSeed.trimmed();
    }
    return QStringLiteral("Random Rows|100|");
}

QString SampleEditorModel::validationProblem() const {
    QString seedProblem = QStringLiteral("Seed must be empty, an integer, or {{variable}}.");
    switch (mode_) {
    case Mode::randomRows:
        if (!isPositiveIntOrPlaceholder(rowCount))
            return QStringLiteral("Enter a positive row count (integer or {{variable}}).");
        if (!isOptionalIntOrPlaceholder(randomSeed))
            return seedProblem;
        return {};
    case Mode::systematic:
        if (!isPositiveIntOrPlaceholder(startRow))
            return QStringLiteral("Start row must be a positive integer or {{variable}}.");
        if (!isPositiveIntOrPlaceholder(interval))
            return QStringLiteral("Interval must be a positive integer or {{variable}}.");
        return {};
    case Mode::monetaryUnit:
        if (numericFields_.isEmpty())
            return QStringLiteral("No numeric columns are available for monetary unit sampling. Use a numeric amount "
                                  "field or update field flow from upstream.");
        if (!amountIsNumeric(amountColumn_))
            return QStringLiteral("Choose a numeric amount column.");
        if (!isPositiveIntOrPlaceholder(sampleSize))
            return QStringLiteral("Sample size must be a positive integer or {{variable}}.");
        if (!isOptionalIntOrPlaceholder(musSeed))
            return seedProblem;
        return {};
    }
    return {};
}

TaskEditResult SampleEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome SampleEditorModel::save() const {
    const QString problem = validationProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
