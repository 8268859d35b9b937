#pragma once

#include <QString>
#include <optional>

namespace kto {

// Why ACL could not work on the project as it lies on disk: a run writes the project file, and beside it
// the flow script, the status log, ACL's log and the data files; a save rewrites the project file. A
// read-only file system, or a file or folder this user may not write. None when both can be written.
std::optional<QString> aclProjectReadOnlyReason(const QString &projectPath);
// The refusal of a run in an ACL project that is read-only for that reason.
QString aclReadOnlyRunRefusal(const QString &projectPath, const QString &reason);
// Said when such a project is opened.
QString aclReadOnlyOpenNotice(const QString &projectPath, const QString &reason);

} // namespace kto
