#include "text/count_text.h"

#include <QLocale>

namespace kto {

QString groupedCount(qint64 count) {
    QLocale locale = QLocale::c();
    locale.setNumberOptions({}); // the C locale leaves its group separator out by default
    return locale.toString(count);
}

} // namespace kto
