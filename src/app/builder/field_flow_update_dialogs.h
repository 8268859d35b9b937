#pragma once

// "Update Field Flow" for one-input tasks and "Join Table Field Update Required" for Join Table and Find
// and Replace: the field changes shown first, the task changed only on OK, in one undo step.

#include "builder/field_flow_update.h"

#include <QDialog>
#include <functional>

class QPushButton;

namespace kto {

class BuilderController;

class UpdateFieldFlowDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateFieldFlowDialog(const FieldFlowUpdatePlan &plan, QWidget *parent = nullptr);
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    QStringList sectionTitles() const { return sectionTitles_; }

private:
    QPushButton *ok_;
    QPushButton *cancel_;
    QStringList sectionTitles_;
};

class JoinTableFieldUpdateDialog : public QDialog {
    Q_OBJECT
public:
    explicit JoinTableFieldUpdateDialog(const JoinFieldUpdatePlan &plan, QWidget *parent = nullptr);
    QPushButton *acceptButton() const { return accept_; }
    QPushButton *cancelButton() const { return cancel_; }

private:
    QPushButton *accept_;
    QPushButton *cancel_;
};

// The page's handling of an editor's "Update Field Flow": the dialog for the task's kind, then on OK the
// controller's update and `onFieldsUpdated`.
void showUpdateFieldFlowDialog(QWidget *page, BuilderController &controller, const QString &taskId,
                               const std::function<void()> &onFieldsUpdated);

// What the task editors' sessions call; holds the controller weakly.
std::function<void(QWidget *, const QString &, const std::function<void()> &)>
fieldFlowUpdateLauncher(BuilderController &controller);

} // namespace kto
