#pragma once

#include "interpreter/commands/export_excel_options.h"

#include <functional>

namespace kto {

// The EXPORT TO EXCEL statement: FROM, then OUTPUT:, DATA: and FORMAT: sections of KEY = value lines.
QString buildExportExcelCommand(const ExportExcelOptions &options);
// Throws a format ScriptFailure for another command or a missing FROM, FOLDER or FILE_NAME.
ExportExcelOptions parseExportExcelCommand(const QString &text);
// The options with every text value passed through `resolve` (placeholders of a run), so a value can
// never change which keys the statement sets.
ExportExcelOptions resolveExportExcelValues(const ExportExcelOptions &options,
                                            const std::function<QString(const QString &)> &resolve);

} // namespace kto
