#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QToolButton;

namespace kto {

// "Update secrets": opens the Secrets Manager for the screen's project and tells the screen when it has
// closed, so the screen can reload its secret pickers. Without a project it shows nothing.
class ImportSecretsManagerLink : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(QWidget *, const QString &)>;
    ImportSecretsManagerLink(const std::optional<QString> &projectPath, std::function<void()> onClosed, bool compact,
                             QWidget *parent = nullptr);

    void setProjectPath(const std::optional<QString> &projectPath);
    // Compact links take the colour of the icons around them.
    void setForegroundColor(const QColor &color);
    // The Secrets Manager by default; tests answer it.
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    QToolButton *button() const { return button_; }
    void press();

private:
    void applyStyle();
    std::optional<QString> projectPath_;
    std::function<void()> onClosed_;
    bool compact_;
    std::optional<QColor> foreground_;
    Opener opener_;
    QToolButton *button_;
};

} // namespace kto
