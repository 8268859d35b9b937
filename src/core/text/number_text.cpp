#include "text/number_text.h"

#include <QRegularExpression>

namespace kto {

std::optional<QString> numberTextWithoutThousandsSeparators(QStringView text) {
    if (!text.contains(QLatin1Char(',')))
        return text.toString();
    static const QRegularExpression grouped(
        QRegularExpression::anchoredPattern(QLatin1String(kThousandsGroupedNumberPattern)));
    if (!grouped.match(text).hasMatch())
        return std::nullopt;
    QString plain = text.toString();
    plain.remove(QLatin1Char(','));
    return plain;
}

} // namespace kto
