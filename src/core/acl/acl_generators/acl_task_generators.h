#pragma once

#include "acl/acl_generators/acl_step_text.h"

namespace kto {

// Tasks that open, filter, reorder, combine, reshape and export tables.
QString generateOpenTableCode(const AclTaskContext &context);
QString generateExtractDataCode(const AclTaskContext &context);
QString generateSortDataCode(const AclTaskContext &context);
QString generateJoinTableCode(const AclTaskContext &context);
QString generateAppendCode(const AclTaskContext &context);
QString generateDefineFieldCode(const AclTaskContext &context);
QString generateDuplicatesCode(const AclTaskContext &context);
QString generateSampleCode(const AclTaskContext &context);
QString generateFlattenFileCode(const AclTaskContext &context);
QString generateExportToExcelCode(const AclTaskContext &context);
QString generateExportToDelimitedCode(const AclTaskContext &context);

// Tasks that aggregate, profile and annotate.
QString generateSummarizeCode(const AclTaskContext &context);
QString generateRunningTotalsCode(const AclTaskContext &context);
QString generateStatisticsCode(const AclTaskContext &context);
QString generateTotalCode(const AclTaskContext &context);
QString generateCountCode(const AclTaskContext &context);
QString generateSequenceCode(const AclTaskContext &context);
QString generateCrosstabCode(const AclTaskContext &context);
QString generateBenfordAnalysisCode(const AclTaskContext &context);
QString generateSetVariableCode(const AclTaskContext &context);
QString generateCommentsCode(const AclTaskContext &context);

// The Import Data step, and the two import commands it writes.
QString generateImportDataCode(const AclTaskContext &context);
// "CLOSE SECONDARY" and the IMPORT DELIMITED line (without a final line break).
QString generateAclImportDelimitedScriptLines(const QString &delimiter, const QString &filePath, int ignoreLines,
                                              const QString &tableName);
struct ExcelImportConfig;
// "CLOSE SECONDARY" and the IMPORT EXCEL line, each ending with a line break. Throws std::runtime_error
// for a path or sheet name that holds a line break.
QString generateAclImportExcelScriptLines(const ExcelImportConfig &config);

// The whole step of a type the ACL mode does not run: one COMMENT line without a line break.
QString aclSkipLine(TaskType type);

} // namespace kto
