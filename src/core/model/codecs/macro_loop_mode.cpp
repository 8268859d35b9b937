#include "model/codecs/macro_loop_mode.h"

namespace kto {

MacroLoopMode macroLoopModeFromText(const QString &text) {
    const QString mode = text.trimmed().toLower();
    if (mode == QLatin1String("everyrow") || mode == QLatin1String("every_row") ||
        mode == QLatin1String("every record") || mode == QLatin1String("every"))
        return MacroLoopMode::everyRow;
    if (mode == QLatin1String("distinctrow") || mode == QLatin1String("distinct_row") ||
        mode == QLatin1String("distinct"))
        return MacroLoopMode::distinctRow;
    return MacroLoopMode::none;
}

} // namespace kto
