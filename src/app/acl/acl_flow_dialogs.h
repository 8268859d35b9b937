#pragma once

#include <QString>

class QWidget;

namespace kto {

class BuilderController;

// What the sidebar's ACL flow menu does with one flow of the open ACL project: rename, duplicate and
// delete it behind their dialogs, and show its properties. The project file is changed by the core's
// flow operations; the open flow follows a rename or a delete; the project's lists are read again.
class AclFlowDialogs {
public:
    static void renameFlow(QWidget *parent, BuilderController &controller, const QString &flowName);
    static void duplicateFlow(QWidget *parent, BuilderController &controller, const QString &flowName);
    static void deleteFlow(QWidget *parent, BuilderController &controller, const QString &flowName);
    // Shown without waiting for it to close.
    static void showFlowProperties(QWidget *parent, const QString &projectPath, const QString &flowName);
};

} // namespace kto
