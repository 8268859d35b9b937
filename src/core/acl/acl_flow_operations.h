#pragma once

// What the user does with one flow stored in an ACL project: open, rename, duplicate, delete and show
// its properties. The dialogs and notices belong to the app; these operations check names, change the
// project file and say what to tell the user.

#include "text/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

enum class AclNoticeColour { green, orange, red };

struct AclFlowNotice {
    QString text;
    AclNoticeColour colour = AclNoticeColour::green;
    bool operator==(const AclFlowNotice &) const = default;
};

struct AclFlowLoad {
    std::optional<Json> document; // the decoded flow, when it loaded
    AclFlowNotice notice;         // only when it did not
};

class AclFlowOperations {
public:
    // "Flow name cannot be empty" / "Flow name already exists", or none when `typed` may be used.
    // `current` (the flow being renamed) may keep its own name; a duplicate passes none.
    static std::optional<QString> flowNameError(const QString &typed, const QStringList &flowNames,
                                                const std::optional<QString> &current);
    // "<name>_2", or the next free number.
    static QString proposeDuplicateName(const QString &name, const QStringList &flowNames);
    // The six lines of the properties dialog.
    static QString flowPropertiesText(const QString &flowName, const Json &document);

    static AclFlowLoad loadFlow(const QString &projectPath, const QString &flowName);
    // The flow's section moves to the end of the project file; its stored text is never lost on the way.
    static AclFlowNotice renameFlow(const QString &projectPath, const QString &currentName, const QString &typedName);
    static AclFlowNotice duplicateFlow(const QString &projectPath, const QString &flowName, const QString &typedName);
    static AclFlowNotice deleteFlow(const QString &projectPath, const QString &flowName);
    static std::optional<AclFlowNotice> noProjectNotice(const QString &projectPath, const QString &text,
                                                        AclNoticeColour colour = AclNoticeColour::red);
};

} // namespace kto
