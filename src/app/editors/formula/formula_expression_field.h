#pragma once

// The formula input the editors place: the rich formula field when the caller asks for it, otherwise a
// plain text field (a line, or a box of several lines) in which F2 or a typed "{{" opens the field and
// variable picker. Both edit the caller's controller.

#include "editors/formula/formula_rich_field.h"

#include <QWidget>

namespace kto {

class FormulaExpressionField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<AclField> fields;
        QList<TaskScalarVariable> variables;
        std::optional<QString> projectPath;
        bool useRichEditor = false;
        bool isAclMode = false;
        FormulaFieldDecoration decoration;
        std::function<void(const QString &)> onChanged;
        std::optional<QString> hintText; // of the rich field
        int maxLines = 1;                // of the plain field
        int minLines = 1;
        int richMaxLines = 1;
        int richMinLines = 1;
        std::function<void(const QString &)> onSubmitted;
        FormulaTextInputAction textInputAction = FormulaTextInputAction::unspecified;
        bool showPlaceholderPills = true;
    };

    FormulaExpressionField(TextEditingController *controller, const Options &options, QWidget *parent = nullptr);

    // The rich field, or null for the plain one.
    FormulaRichField *richField() const { return rich_; }
    // The plain QLineEdit or QPlainTextEdit, or null for the rich one.
    QWidget *plainField() const { return plain_; }

private:
    void bindPlain(TextEditingController *controller, const Options &options);

    FormulaRichField *rich_ = nullptr;
    QWidget *plain_ = nullptr;
};

} // namespace kto
