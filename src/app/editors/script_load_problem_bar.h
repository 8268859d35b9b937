#pragma once

#include <QFrame>
#include <functional>
#include <optional>

class QLabel;

namespace kto {

// The red "could not be loaded" line above a script editor, with Retry; hidden while there is no error.
// Its parts are named `<prefix>LoadProblem`, `<prefix>LoadProblemText` and `<prefix>RetryLoad`.
class ScriptLoadProblemBar : public QFrame {
public:
    ScriptLoadProblemBar(const QString &objectNamePrefix, std::function<void()> retry, QWidget *parent = nullptr);
    void showError(const std::optional<QString> &error);

private:
    QLabel *text_ = nullptr;
};

} // namespace kto
