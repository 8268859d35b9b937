#pragma once

#include "model/flow/flow_notice_view.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace kto {

// A notice of the import and export screens, over the window of `anchor`.
void transferNotice(QWidget *anchor, const QString &text, NoticeTone tone, int seconds = 4);
// "Some items were not imported: " with the first of the lines and how many more.
QString itemsNotImportedText(const QStringList &problems);

} // namespace kto
