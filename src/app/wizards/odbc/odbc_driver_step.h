#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kto {

struct OdbcWizardState;

// The wizard's first step: the installed ODBC drivers, searchable, one of them chosen.
class OdbcDriverStep : public QWidget {
    Q_OBJECT
public:
    explicit OdbcDriverStep(OdbcWizardState &state, QWidget *parent = nullptr);

    void refresh();

private:
    void choose(QListWidgetItem *item);
    QWidget *buildVersionBox();

    OdbcWizardState &state_;
    QLineEdit *search_ = nullptr;
    QListWidget *list_ = nullptr;
    QLineEdit *version_ = nullptr;
    QWidget *versionBox_ = nullptr;
};

} // namespace kto
