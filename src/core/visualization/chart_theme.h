#pragma once

#include <QColor>
#include <QFont>

namespace kto {

// The colours and fonts a chart is drawn in, for the light and the dark theme.
struct ChartTheme {
    QColor surface, onSurface, muted, primary, outline, error, surfaceContainerHighest, inverseSurface,
        onInverseSurface;
    QFont title, body, small, label;

    static ChartTheme light();
    static ChartTheme dark();
};

} // namespace kto
