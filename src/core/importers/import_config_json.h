#pragma once

#include "text/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Strict readers of saved import configurations: a required key that is missing, or any key of the wrong
// JSON kind, throws std::runtime_error naming the key, so no half-read configuration is ever used.
namespace kto::import_json {

// The decoded text, which must be a JSON object.
Json parseObject(const QString &text, const char *what);

QString requiredString(const Json &object, const char *key);
std::optional<QString> optionalString(const Json &object, const char *key); // none when missing or null
QStringList requiredStringList(const Json &object, const char *key);
std::optional<QStringList> optionalStringList(const Json &object, const char *key);
// A number's integer part (toward zero); the fallback when missing or null.
qint64 integerOr(const Json &object, const char *key, qint64 fallback);
std::optional<qint64> optionalInteger(const Json &object, const char *key);
// A JSON number's integer part, toward zero.
qint64 truncatedInteger(const Json &number);
bool boolOr(const Json &object, const char *key, bool fallback);

Json stringArray(const QStringList &values);

} // namespace kto::import_json

namespace kto {

// The parallel per-column lists that the Excel, Google Sheets, JSON and REST API configurations share:
// column i's name, type key ("string", "numeric", "date", "datetime", "ignore"), date and date-time
// format storage ids and decimals.
struct ImportColumnLists {
    QStringList columnNames;
    QStringList columnTypes;
    QStringList columnDateFormats;       // may be shorter than columnNames when read from a saved text
    QStringList columnDateTimeFormats;   // likewise
    QList<int> columnDecimals;           // one entry per column name after reading
    bool columnDecimalsExplicit = false; // the decimals were given; never written

    // The defaults for lists not given: empty formats, 2 decimals for "numeric" columns and 0 otherwise.
    static ImportColumnLists withDefaults(QStringList names, QStringList types,
                                          std::optional<QStringList> dateFormats = std::nullopt,
                                          std::optional<QStringList> dateTimeFormats = std::nullopt,
                                          std::optional<QList<int>> decimals = std::nullopt);
    static ImportColumnLists read(const Json &object);
    // "columnTypes", "columnDateFormats", "columnDateTimeFormats", "columnDecimals"; names are written by
    // the caller, because the JSON and REST forms put their source keys between names and types.
    void writeTypesAndFormats(Json &object) const;

    bool operator==(const ImportColumnLists &) const = default;
};

} // namespace kto
