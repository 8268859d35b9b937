#pragma once

#include "acl/acl_data_parser.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kto {

class DuckDbManager;

struct KtoExportTableInfo {
    QString name;
    qint64 sizeBytes = 0;
};
struct KtoExportScriptInfo {
    QString name;
    qint64 sizeBytes = 0;
};
using KtoExportFlowInfo = KtoExportScriptInfo;
struct KtoExportVisualizationInfo {
    QString visualizationId;
    QString name;
    QString chartType;
    qint64 sizeBytes = 0;
};
struct KtoExportMacroInfo {
    QString macroId;
    QString name;
    qint64 sizeBytes = 0;
};

// What a project offers for export, with a size for each item.
struct KtoExportableAssets {
    QList<KtoExportTableInfo> tables;
    QList<KtoExportScriptInfo> scripts;
    QList<KtoExportFlowInfo> flows;
    QList<KtoExportVisualizationInfo> visualizations;
    QList<KtoExportMacroInfo> macros;
    bool isEmpty() const {
        return tables.isEmpty() && scripts.isEmpty() && flows.isEmpty() && visualizations.isEmpty() && macros.isEmpty();
    }
};

// Tables, scripts and flows by name; visualizations and macros by id.
struct KtoExportSelection {
    QStringList tables, scripts, flows, visualizationIds, macroIds;
    bool isEmpty() const {
        return tables.isEmpty() && scripts.isEmpty() && flows.isEmpty() && visualizationIds.isEmpty() &&
               macroIds.isEmpty();
    }
};

// Writes a selection of a Korvel project into a new Korvel project file.
class KtoProjectExporter {
public:
    static constexpr qint64 kEmptyProjectBytes = 131072;

    // Opens the project when it is not open (and closes it again). Throws when it cannot be opened or a
    // table, script or flow listing fails; visualizations and macros that cannot be listed are left out.
    static KtoExportableAssets loadExportableAssets(DuckDbManager &manager, const QString &projectPath);
    // 128 KB for the empty project plus the sizes of the selected items.
    static qint64 estimateExportSizeBytes(const KtoExportableAssets &assets, const KtoExportSelection &selection);

    // "1023 B", "1.5 KB", "1.00 MB", "2.00 GB"; a negative count reads as 0.
    static QString formatBytes(qint64 bytes);
    // The export's file: the trimmed name (the default when empty) with ".kto" unless it ends so already
    // in any letter case, in the folder.
    static QString resolveOutputPath(const QString &folder, const QString &fileName, const QString &defaultFileName);

    // The macros the flows call (Macro tasks, and the macros those macros call), by id, in first-seen
    // order; `macroFlowJson` gives a macro's flow JSON or an empty text.
    static QStringList macrosCalledBy(const QStringList &flowJsons,
                                      const std::function<QString(const QString &)> &macroFlowJson);

    // Writes the selection, the macros its flows call and, with `copySecrets`, the secrets its scripts,
    // flows and macros name, into a new file at `destination`, which must not exist. The manager is
    // switched to the new file while it is written and back to the project open before (if any)
    // afterwards, also after a failure. The file appears only when complete: a failure or a cancel
    // leaves nothing at `destination`. What an export killed before left in the folder is removed first; the
    // returned notes say so. Throws std::runtime_error, or AclImportCanceledException.
    static QStringList exportToNewKto(DuckDbManager &manager, const QString &destination,
                                      const KtoExportSelection &selection, const QString &sourcePath,
                                      const std::function<void(const QString &)> &status, bool copySecrets = false,
                                      const AclImportCancelToken *cancelToken = nullptr);
};

} // namespace kto
