#pragma once

#include <QString>

class QColor;
class QLabel;
class QToolButton;

namespace kto {

// The small pieces the Excel and Google Sheets import page and its panes lay out alike.
// A centred note that wraps, shown in place of an empty table.
QLabel *excelImportCentredNote(const QString &text);
// A flat button with a 22-pixel glyph in `color`.
QToolButton *excelImportIconButton(const QString &glyph, const QColor &color, const QString &tooltip);

} // namespace kto
