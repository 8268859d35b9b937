#pragma once

#include "text/json.h"

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

namespace kto {

// Helpers shared by the compact task configuration texts.

// A comma list: every item trimmed, empty items dropped.
QStringList splitCommaList(const QString &text);
// The segment at index, or an empty text when the split list is shorter.
QString segmentAt(const QStringList &segments, qsizetype index);
// Flags are written as "1" or "0".
QString flagText(bool value);
// Flags that default to on: only "0" or "false" (any case, blanks around) switch them off.
bool flagOnUnlessOff(const QString &text);

// Whether the text equals one of the words exactly.
bool isOneOf(const QString &text, std::initializer_list<const char *> words);

// An enumeration stored by fixed words: the word is read trimmed and without regard to letter case;
// an unknown word gives the fallback.
template <typename E>
E enumFromWord(const QString &word, std::initializer_list<std::pair<const char *, E>> words, E fallback) {
    const QString key = word.trimmed();
    for (const auto &[text, value] : words)
        if (key.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return value;
    return fallback;
}

// Compact JSON (no blanks), as the stored texts embed it; text that is not valid UTF-8 is replaced
// rather than failing the write.
QString compactJson(const Json &value);
// The text form of a JSON scalar: a string as it is, anything else as its JSON text (12, 1.5, true).
QString jsonTextForm(const Json &value);

// Strict readers, for formats in which a value of the wrong kind fails the whole read: an absent key or a
// null gives none, a value of another kind throws std::invalid_argument.
std::optional<QString> strictString(const Json &object, const char *key);
std::optional<bool> strictBool(const Json &object, const char *key);
std::optional<qint64> strictInt(const Json &object, const char *key);    // JSON integers only
std::optional<double> strictNumber(const Json &object, const char *key); // any JSON number

// None of the compact formats escapes its separators, so a name holding one cannot be stored. Gives the
// message for the first name that holds one of the characters, or an empty text when all can be stored.
QString separatorProblem(const QStringList &names, const QString &separators);

} // namespace kto
