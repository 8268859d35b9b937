#pragma once

#include <QStringList>

namespace kto {

// Source headers as unique, SQL-safe column names: trimmed; runs of characters other than ASCII letters,
// digits and "_" become one "_"; "_" runs collapse and leave the ends; an empty result is "Column_" and
// the position from 1; a leading digit gets "c_"; repeats (ignoring letter case) get "_2", "_3", ...
QStringList sanitizeImportColumnNames(const QStringList &names);

} // namespace kto
