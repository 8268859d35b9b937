#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;

namespace kto {

// "Import Alteryx flow": what the conversion produced and the name of the new flow.
class AlteryxImportNameDialog : public QDialog {
    Q_OBJECT
public:
    AlteryxImportNameDialog(const QString &initialName, int taskCount, int commentCount, int reviewCount,
                            QWidget *parent = nullptr);
    // The trimmed field, or the initial name when the field is blank.
    QString chosenName() const;
    QLineEdit *field() const { return field_; }

private:
    QString initialName_;
    QLineEdit *field_;
};

// The chosen name, or none when the dialog was cancelled.
std::optional<QString> showAlteryxImportNameDialog(QWidget *parent, const QString &initialName, int taskCount,
                                                   int commentCount, int reviewCount);

} // namespace kto
