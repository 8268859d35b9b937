#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// The output name of a secondary-side Join field: the name itself when no output column has it yet,
// else the first of name2, name3, ... that is free. DuckDB compares column names without regard to
// letter case, so `taken` is compared that way too.
QString joinSecondaryOutputName(const QString &name, const QStringList &taken);

} // namespace kto
