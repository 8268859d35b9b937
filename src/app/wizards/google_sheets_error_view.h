#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace kto {

// What the Google Sheets import page shows in place of its panes when a link could not be loaded: an error
// icon, the loader's text and "Try again".
class GoogleSheetsErrorView : public QWidget {
    Q_OBJECT
public:
    explicit GoogleSheetsErrorView(QWidget *parent = nullptr);

    void setError(const QString &text);
    QPushButton *tryAgainButton() const { return tryAgain_; }

signals:
    void tryAgainRequested();

private:
    QLabel *text_ = nullptr;
    QPushButton *tryAgain_ = nullptr;
};

} // namespace kto
