#pragma once

// The text side of editing ACL project scripts: the parent-folder line the editor keeps out of sight,
// and the names proposed for a copy.

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct AclScriptEditText {
    QString text;                      // what the editor shows
    std::optional<QString> folderLine; // the held-back "[PARENT_FOLDER_ID]" line, as read
};

// The editor's text, or why it could not be read (then there is nothing the editor may save over).
struct AclScriptLoad {
    std::optional<AclScriptEditText> edit;
    QString error;
};

class AclScriptText {
public:
    static constexpr const char *kNewScriptBody = "COMMENT New script created\n";

    // A stored body split for the editor: a first line beginning (after trimming) with
    // "[PARENT_FOLDER_ID]" is held back, and an empty line right after it is dropped.
    static AclScriptEditText forEditing(const QString &storedBody);
    // The stored script split for the editor. An unreadable project or a missing script is an error;
    // a script whose body is empty is not.
    static AclScriptLoad loadForEditing(const QString &projectPath, const QString &scriptName);
    // What saving writes: the held-back line and a line feed before the edited text.
    static QString forSaving(const AclScriptEditText &edited);
    // "<name>_2", then "_3", ... the first that is not among `existing` (exact comparison).
    static QString duplicateNameProposal(const QString &name, const QStringList &existing);
    // Why a typed copy name is refused, or none: empty after trimming, or already taken.
    static std::optional<QString> duplicateNameError(const QString &typed, const QStringList &existing);
};

} // namespace kto
