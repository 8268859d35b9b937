/*
 * Turns stored Text to Columns settings into editable values and back into configuration text. The
 * constructor parses the text into public members that the dialog may change at any time, and
 * config() rebuilds a configuration from them on each call. The preview, the validation message
 * and the saved text all start from that rebuilt configuration, so they follow the latest edits
 * without a refresh.
 */
#include "editors/text_to_columns_editor_model.h"

#include <QRegularExpression>

namespace kto {

namespace {

// Accepts an optional sign and digits only, so "3.5" and "abc" give nothing. Digits too large for
// 64 bits pass the pattern but fail the conversion, and give nothing too.
std::optional<qint64> integer(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The order of the tests matters: words for text are looked for before words for numbers and
// dates, so a type such as "numeric text" counts as text although it contains "num".
bool TextToColumnsEditorModel::isTextLikeField(const AclField &field) {
    const QString type = field.type().trimmed().toLower();
    if (type.isEmpty())
        return true;
    for (const char *word : {"char", "string", "text", "varchar"})
        if (type.contains(QLatin1String(word)))
            return true;
    if (type == QLatin1String("v_string") || type == QLatin1String("v_wstring") || type == QLatin1String("wstring"))
        return true;
    for (const char *word : {"num", "int", "double", "float", "decimal", "date", "time", "bool", "logical"})
        if (type.contains(QLatin1String(word)))
            return false;
    // A type no word matches is offered rather than hidden from the user.
    return true;
}

TextToColumnsEditorModel::TextToColumnsEditorModel(QString title, const QString &configText,
                                                   const FieldList &inputFields)
    : title_(std::move(title)) {
    for (const AclField &field : inputFields)
        if (isTextLikeField(field))
            textFields_.append(field);
    const TextToColumnsConfig stored = TextToColumnsConfig::parse(configText);
    sourceField = stored.sourceField();
    // Only an empty stored name gets the default; a stored field that is missing from the input
    // stays selected.
    if (sourceField.isEmpty() && !textFields_.isEmpty())
        sourceField = textFields_.first().name();
    suffix = stored.suffix();
    columnCount = stored.numColumnsRaw();
    customDelimiter = stored.customDelimiter();
    preset = stored.delimiterPreset();
}

// A blank count becomes "3", so the preview and the encoded text have a number to work with.
TextToColumnsConfig TextToColumnsEditorModel::config() const {
    const QString count = columnCount.trimmed().isEmpty() ? QStringLiteral("3") : columnCount.trimmed();
    return TextToColumnsConfig(sourceField, suffix, preset, customDelimiter, count, QString());
}

QString TextToColumnsEditorModel::previewNames() const {
    const TextToColumnsConfig made = config();
    if (made.sourceField().trimmed().isEmpty())
        return {};
    // A count held in a variable is unknown here, so the preview assumes the maximum of 20.
    // Otherwise the number is forced into range: "0" previews 1 name, "50" previews 20, and "abc"
    // falls back to 3.
    int count = 20;
    if (!TextToColumnsConfig::hasVariablePlaceholder(made.numColumnsRaw()))
        count = int(std::clamp<qint64>(integer(made.numColumnsRaw()).value_or(3), 1, 20));
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(made.effectiveNameRoot() + suffix + QString::number(i));
    if (names.size() <= 4)
        return names.join(QStringLiteral(", "));
    return names.mid(0, 3).join(QStringLiteral(", ")) + QStringLiteral(", … ") + names.last();
}

// The configuration's isComplete alone decides whether there is a message; the checks after it
// only find the most fitting text, with a general one as the last resort.
QString TextToColumnsEditorModel::validationMessage() const {
    if (config().isComplete())
        return {};
    if (sourceField.trimmed().isEmpty())
        return QStringLiteral("Select a source field.");
    const QString count = columnCount.trimmed();
    if (count.isEmpty())
        return QStringLiteral("Enter number of columns (1–20) or a {{variable}}.");
    if (!TextToColumnsConfig::hasVariablePlaceholder(count)) {
        const auto value = integer(count);
        if (!value || *value < 1 || *value > 20)
            return QStringLiteral("Number of columns must be 1–20, or a {{variable}}.");
    }
    if (preset == TextToColumnsDelimiterPreset::custom && customDelimiter.isEmpty())
        return QStringLiteral("Enter a custom delimiter.");
    return QStringLiteral("Complete the required settings.");
}

TaskEditResult TextToColumnsEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = config().encode();
    return result;
}

TaskEditorSaveOutcome TextToColumnsEditorModel::save() const {
    QString problem = validationMessage();
    // Asked only once the settings are complete. canSave does not look at this, so an enabled Save
    // can still be refused here.
    if (problem.isEmpty())
        problem = config().storageProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
