#pragma once

// The tour's asset files (the sample table and the step videos), which lie beside the program under
// assets/ftx/, and their working copies in the user's own folders.

#include <QString>
#include <optional>

namespace kto {

namespace FtxAssets {

// The full path of an asset given as "assets/ftx/...".
QString path(const QString &asset);
// Points the assets elsewhere for this process (tests); an empty root restores the program's folder.
void setRootOverride(const QString &root);

// Rewrites "Sample_Employees.csv" in the folder "ftx" of the application-support folder from the asset
// and returns its path; none (with the reason in error) when the asset cannot be read or the copy
// written.
std::optional<QString> prepareSampleCsvFile(QString *error = nullptr);
// Copies a step video to "ftx_" + its file name in the private per-user temporary folder, rewritten each
// time; none (with the reason) on failure.
std::optional<QString> prepareVideoCopy(const QString &asset, QString *error = nullptr);

} // namespace FtxAssets

} // namespace kto
