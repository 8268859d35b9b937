#pragma once

#include "model/flow/flow_notice_view.h"

#include <QString>

class QWidget;

namespace kto {

// A notice of the builder page over the window of `anchor`, in its tone's colour of the current theme.
void builderNotice(QWidget *anchor, const QString &text, NoticeTone tone, int seconds = 4);

} // namespace kto
