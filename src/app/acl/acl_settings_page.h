#pragma once

#include "model/settings/app_settings.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace kto {

// "ACL Settings": the master switch of the ACL features, stored at once, and the configuration card
// (executable path with detection, run mode, comment level, quit after the script, custom header),
// stored by "Save ACL Settings". Edits the record it is given in place; each store writes only the ACL
// fields into the settings file as it is then, and the record takes the stored settings.
class AclSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AclSettingsPage(AppSettings &settings, QWidget *parent = nullptr);

    // Opens the page in a window-sized dialog; true after a successful save.
    static bool open(QWidget *parent, AppSettings &settings);

    // Tests replace the store and the detector. The store applies a change to the stored settings and
    // gives them back, or none when they could not be saved. The detector runs off the UI thread.
    using Change = std::function<void(AppSettings &)>;
    std::function<std::optional<AppSettings>(const Change &)> store = &AppSettings::update;
    std::function<std::optional<QString>()> detect;

    void applyToSettings();
    void validatePath();
    void autoDetectOnLoad();
    bool detecting() const { return detecting_; }

signals:
    void finished(bool saved);

private:
    void loadFromSettings();
    void refreshCard();
    void autoDetectExecutable();
    void browseForExecutable();
    void onEnabledChanged(bool on);
    void saveSettings();
    void setBusy(bool busy);
    void setDetecting(bool detecting);
    void showDetected(const std::optional<QString> &found);

    AppSettings &settings_;
    QCheckBox *enabled_;
    QWidget *card_;
    QWidget *saveRow_;
    QLineEdit *path_;
    QLabel *pathError_, *pathValid_, *validLine_;
    QPushButton *autoDetect_, *save_;
    QRadioButton *fullApp_, *scriptMode_;
    QCheckBox *detailed_, *quit_, *useHeader_;
    QWidget *headerBox_;
    QPlainTextEdit *header_;
    QString commentDetailLevel_;
    bool busy_ = false;
    bool detecting_ = false;
    bool pathValid = false;
};

} // namespace kto
