#include "alteryx/alteryx_output_file_mapping.h"

namespace kto {

AlteryxOutputFileMapping mapAlteryxOutputFile(const QString &fileText) {
    AlteryxOutputFileMapping mapping;
    const QString text = fileText.trimmed();
    if (text.isEmpty())
        return mapping;
    const QStringList pieces = text.split(QStringLiteral("|||"));
    mapping.path = pieces.first().trimmed();
    const QString lower = mapping.path.toLower();
    if (lower.endsWith(QStringLiteral(".xlsx")) || lower.endsWith(QStringLiteral(".xls")) ||
        lower.endsWith(QStringLiteral(".xlsm")))
        mapping.format = ExportDataFormat::excel;
    else if (lower.endsWith(QStringLiteral(".parquet")))
        mapping.format = ExportDataFormat::parquet;
    if (mapping.format == ExportDataFormat::excel && pieces.size() > 1) {
        QString sheet = pieces[1].trimmed().remove(u'`');
        if (sheet.endsWith(u'$'))
            sheet.chop(1);
        sheet = sheet.trimmed();
        if (!sheet.isEmpty())
            mapping.sheetName = sheet;
    }
    return mapping;
}

QString buildAlteryxExcelExportPayload(const QString &path, const std::optional<QString> &sheetName) {
    QString sheet = sheetName.value_or(QString()).trimmed();
    if (sheet.isEmpty() || sheet.compare(u"sheet1", Qt::CaseInsensitive) == 0)
        sheet = QStringLiteral("sheet1");
    return path + QStringLiteral("|||") + sheet;
}

} // namespace kto
