#pragma once

// The setup guide: a card in the lower right corner of a screen that lists the settings a new user may
// want to make (the AI assistant, ACL Zivavador), shows which are settled, opens their pages and can be
// closed for good once all are settled. It follows the user from the start-up stage into the builder.

#include "model/settings/app_settings.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <optional>

namespace kto {

struct SetupGuideRow {
    QString label;
    bool notApplicable = false;
    bool done = false;
    bool resolved() const { return notApplicable || done; }
};

// The rows in their order (AI, ACL), computed from the record.
QList<SetupGuideRow> setupGuideRows(const AppSettings &settings);
double setupGuideProgress(const QList<SetupGuideRow> &rows);
bool setupGuideAllResolved(const QList<SetupGuideRow> &rows);

struct SetupGuideActions {
    std::function<void(bool)> minimisedChanged;
    std::function<void()> openAiSettings;
    std::function<void()> openAclSettings;
    std::function<void()> dismiss;
};

// Draws the minimised chip or the expanded card; holds no state of its own (the host builds it anew).
class StartupSetupGuidePanel : public QFrame {
    Q_OBJECT
public:
    StartupSetupGuidePanel(const AppSettings &settings, bool minimised, SetupGuideActions actions,
                           QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildChip();
    void buildCard(const AppSettings &settings);
    QWidget *buildRow(const SetupGuideRow &row, const std::function<void()> &open);

    bool minimised_;
    SetupGuideActions actions_;
};

// Lies over the lower right corner of the child it is given (12 px from the right, bottomOffset from the
// bottom) while the record's startupSetupGuideDismissed is false; the rest of the child stays usable.
// Runs onSettingsChanged after settings were saved through the guide and after it was dismissed.
class StartupSetupGuideHost : public QWidget {
    Q_OBJECT
public:
    StartupSetupGuideHost(QWidget *child, double bottomOffset, AppSettings settings,
                          std::function<void()> onSettingsChanged);

    const AppSettings &settings() const { return settings_; }
    void setSettings(const AppSettings &settings);
    bool minimised() const { return minimised_; }
    // Shows the chip first and keeps it `chipBottomOffset` from the bottom (inside a status bar, say), so
    // the guide covers none of a busy screen until the user opens it; the card keeps the bottom offset.
    void startMinimised(double chipBottomOffset);
    StartupSetupGuidePanel *panel() const { return panel_; }

    // Tests replace the settings pages; each edits the record, saves it and answers true after a save.
    using PageOpener = std::function<bool(QWidget *parent, AppSettings &settings)>;
    PageOpener openAiSettingsPage;
    PageOpener openAclSettingsPage;

    void dismiss();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void place();
    void followTour();
    void raiseShadow();
    void openPage(const PageOpener &open);

    double bottomOffset_;
    std::optional<double> chipBottomOffset_;
    AppSettings settings_;
    std::function<void()> onSettingsChanged_;
    bool minimised_ = false;
    StartupSetupGuidePanel *panel_ = nullptr;
};

} // namespace kto
