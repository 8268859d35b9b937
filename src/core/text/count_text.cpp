#include "text/count_text.h"

#include <QLocale>

namespace kto {

QString groupedCount(qint64 count) {
    QLocale locale = QLocale::c();
    locale.setNumberOptions({}); // the C locale leaves its group separator out by default
    return locale.toString(count);
}

QString countedWord(qint64 count, const QString &one, const QString &many) { return count == 1 ? one : many; }

QString rowsText(qint64 count) { return rowsText(QString::number(count), count); }

QString rowsText(const QString &countText, qint64 count) {
    return countText + countedWord(count, QStringLiteral(" row"), QStringLiteral(" rows"));
}

} // namespace kto
