#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// The name of a copy: the name without a trailing " v<digits>" ("Untitled" when nothing is left), then
// " v" and the smallest number from 2 that no existing name (trimmed, compared exactly) takes.
QString nextKtoVersionedDuplicateName(const QString &name, const QStringList &existingNames);

} // namespace kto
