#pragma once

#include "model/codecs/export_data_config.h"

#include <QString>
#include <optional>

namespace kto {

// The file text of an output tool: "path" or "path|||sheet".
struct AlteryxOutputFileMapping {
    ExportDataFormat format = ExportDataFormat::csv;
    QString path;
    std::optional<QString> sheetName; // workbooks only
};

AlteryxOutputFileMapping mapAlteryxOutputFile(const QString &fileText);
// "path|||sheet", the sheet "sheet1" when none is given.
QString buildAlteryxExcelExportPayload(const QString &path, const std::optional<QString> &sheetName);

} // namespace kto
