#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace kto {

struct NamePrompt;

// One name question ("New Flow", "Save Workflow As", ...): the confirming button closes it only with a
// non-blank name, and Enter in the field does the same. A check, when given, names what is wrong with
// the trimmed name under the field and keeps the dialog open; typing clears it.
class FlowNameDialog : public QDialog {
    Q_OBJECT
public:
    using NameCheck = std::function<std::optional<QString>(const QString &name)>;
    FlowNameDialog(const NamePrompt &prompt, const QString &acceptText, QWidget *parent = nullptr,
                   NameCheck check = {});
    QString name() const; // trimmed
    QLineEdit *field() const { return field_; }
    QLabel *errorLabel() const { return error_; }

    // The trimmed name, or none when cancelled or closed.
    static std::optional<QString> ask(QWidget *parent, const NamePrompt &prompt, const QString &acceptText,
                                      NameCheck check = {});

private:
    void tryAccept();
    QLineEdit *field_;
    QLabel *error_;
    NameCheck check_;
};

} // namespace kto
