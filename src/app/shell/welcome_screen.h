#pragma once

#include "model/settings/app_mode.h"
#include "model/settings/app_settings.h"
#include "shell/recent_list_storage.h"

#include <QFrame>
#include <QImage>
#include <QWidget>
#include <optional>

class QVBoxLayout;
class QLabel;
class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace kto {

// What the user chose on the welcome screen; the root view carries it out.
struct ModeSelectionResult {
    AppMode mode = AppMode::NotSelected;
    bool isNewProject = false;
    std::optional<QString> path; // none: the root view asks (new-project dialog or file picker)
};

// One clickable choice of the welcome screen: icon box, title over subtitle, chevron.
class WelcomeActionTile : public QFrame {
    Q_OBJECT
public:
    WelcomeActionTile(const QString &glyph, const QString &title, const QString &subtitle, bool primary,
                      QWidget *parent = nullptr);
    QString title() const { return title_; }
    // How far the hover look has come in: 0 at rest, 1 fully hovered; it moves over kHoverMs.
    double hoverProgress() const { return hover_; }
    static constexpr int kHoverMs = 180;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void setHovered(bool hovered);
    void showHover(double progress);
    QString glyph_, title_;
    bool primary_;
    double hover_ = 0;
    QVariantAnimation *hoverAnimation_;
    QGraphicsDropShadowEffect *shadow_;
    QLabel *titleLabel_, *subtitleLabel_, *iconLabel_, *chevron_;
};

// One line of the recent list: logo, name with its extension, folder, age.
class WelcomeRecentProjectRow : public QFrame {
    Q_OBJECT
public:
    explicit WelcomeRecentProjectRow(const WelcomeRecentEntry &entry, QWidget *parent = nullptr);
    const WelcomeRecentEntry &entry() const { return entry_; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    void setHovered(bool hovered);
    WelcomeRecentEntry entry_;
    QLabel *name_;
};

// The start screen: choose a new or existing Korvel project, an ACL project, or a recent one. It opens
// nothing itself; it emits selected() and the root view acts on it.
class WelcomeLandingScreen : public QWidget {
    Q_OBJECT
public:
    WelcomeLandingScreen(const AppSettings &settings, RecentListStorage storage = RecentListStorage(),
                         QWidget *parent = nullptr);

    // Reads the settings file again and shows or hides the ACL section accordingly.
    void reloadSettingsDisplay();
    void loadRecents();
    const AppSettings &displaySettings() const { return displaySettings_; }
    // The recent rows of the left and right column, in order.
    QList<QList<WelcomeRecentProjectRow *>> recentColumns() const;
    // Splits n entries into the left (the larger half) and right column.
    static int leftColumnCount(int n) { return (n + 1) / 2; }
    static int cardWidthFor(int available) { return available > 760 ? 720 : available; }
    // The page fades in when it first shows and out when a choice closes it.
    static constexpr int kFadeInMs = 280;
    static constexpr int kFadeOutMs = 220;
    // Leaves a fading picture of the screen over its parent, so the screen can go at once.
    void fadeOut();
    // The backdrop for a window of `size`, and the blurred copy the card's glass shows of it.
    static QImage paintBackdrop(const QSize &size);
    static QImage frost(const QImage &backdrop);

signals:
    void selected(const ModeSelectionResult &result);
    void settingsRequested();
    void helpRequested();
    void aboutRequested();
    void exitRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void buildRecentSection();
    void fadeIn();
    bool fadedIn_ = false;
    QImage backdrop_, frosted_;
    AppSettings displaySettings_;
    RecentListStorage storage_;
    QList<WelcomeRecentEntry> recents_;
    QFrame *card_ = nullptr;
    QWidget *aclSection_ = nullptr;
    QWidget *recentSection_ = nullptr;
    QVBoxLayout *recentLayout_ = nullptr;
    QWidget *scrollContent_ = nullptr;
};

} // namespace kto
