#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace kto {

enum class TextToColumnsDelimiterPreset { comma, tab, space, semicolon, pipe, colon, custom };

// Text to Columns: source field | suffix | preset word | column count | name root | custom delimiter.
// The custom delimiter is the one percent-encoded segment, so "|" can be a delimiter.
class TextToColumnsConfig {
public:
    TextToColumnsConfig() = default;
    TextToColumnsConfig(QString sourceField, QString suffix, TextToColumnsDelimiterPreset delimiterPreset,
                        QString customDelimiter, QString numColumnsRaw, QString nameRoot);

    const QString &sourceField() const { return sourceField_; }
    const QString &suffix() const { return suffix_; }
    TextToColumnsDelimiterPreset delimiterPreset() const { return delimiterPreset_; }
    const QString &customDelimiter() const { return customDelimiter_; }
    const QString &numColumnsRaw() const { return numColumnsRaw_; }
    const QString &nameRoot() const { return nameRoot_; }

    static TextToColumnsConfig parse(const QString &text);
    QString encode() const;
    static TextToColumnsDelimiterPreset parsePreset(const QString &word);
    static QString presetWord(TextToColumnsDelimiterPreset preset);
    static TextToColumnsDelimiterPreset presetForDelimiter(const QString &delimiter);
    // The count is clamped to 1..20.
    static TextToColumnsConfig withNumColumns(const QString &customDelimiter, const QString &nameRoot, int numColumns,
                                              TextToColumnsDelimiterPreset preset, const QString &sourceField,
                                              const QString &suffix);
    static const QRegularExpression &variablePlaceholder();
    static bool hasVariablePlaceholder(const QString &text);

    int numColumns() const;
    bool numColumnsIsVariable() const;
    bool suffixIsVariable() const;
    QString schemaSuffix() const;
    QString effectiveNameRoot() const;
    // The text the value is split at: the preset's character, else the custom delimiter.
    QString delimiter() const;
    QStringList outputColumnNames() const;
    bool isComplete() const;
    // For the editor: a message when a value cannot be stored (a "|" outside the encoded delimiter).
    QString storageProblem() const;

    bool operator==(const TextToColumnsConfig &other) const = default;

private:
    QString sourceField_;
    QString suffix_ = QStringLiteral("_");
    TextToColumnsDelimiterPreset delimiterPreset_ = TextToColumnsDelimiterPreset::comma;
    QString customDelimiter_;
    QString numColumnsRaw_ = QStringLiteral("3");
    QString nameRoot_;
};

} // namespace kto
