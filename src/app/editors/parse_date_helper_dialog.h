#pragma once

#include "editors/parse_date_helper_model.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace kto {

class DuckDbManager;

// "Parse to date": builds the DATE or TIMESTAMP expression of a text field; Insert returns it.
class ParseDateHelperDialog : public QDialog {
    Q_OBJECT
public:
    ParseDateHelperDialog(DuckDbManager &manager, ParseDateHelperModel model, QWidget *parent = nullptr);

    const ParseDateHelperModel &model() const { return model_; }
    // The preview expression once Insert was pressed.
    const std::optional<QString> &insertedExpression() const { return inserted_; }
    void runSuggestion();

private:
    void rebuildPicker();
    void refreshPreview();

    DuckDbManager &manager_;
    ParseDateHelperModel model_;
    std::optional<QString> inserted_;
    int suggestionGeneration_ = 0;
    QComboBox *field_ = nullptr;
    QRadioButton *date_ = nullptr;
    QRadioButton *timestamp_ = nullptr;
    QVBoxLayout *pickerHost_ = nullptr;
    QWidget *picker_ = nullptr;
    QLabel *previewHeading_ = nullptr;
    QLabel *preview_ = nullptr;
    QPushButton *insert_ = nullptr;
};

// Opens the dialog modally; the expression when Insert was pressed, else none.
std::optional<QString> showParseDateHelperDialog(QWidget *parent, DuckDbManager &manager, const QString &projectPath,
                                                 const QList<AclField> &fields, const QString &tableName);

} // namespace kto
