#pragma once

#include <QDialog>

class QLineEdit;

namespace kto {

struct NamePrompt;

// One name question ("New Flow", "Save Workflow As", ...): the confirming button closes it only with a
// non-blank name, and Enter in the field does the same.
class FlowNameDialog : public QDialog {
    Q_OBJECT
public:
    FlowNameDialog(const NamePrompt &prompt, const QString &acceptText, QWidget *parent = nullptr);
    QString name() const; // trimmed
    QLineEdit *field() const { return field_; }

    // The trimmed name, or none when cancelled or closed.
    static std::optional<QString> ask(QWidget *parent, const NamePrompt &prompt, const QString &acceptText);

private:
    void tryAccept();
    QLineEdit *field_;
};

} // namespace kto
