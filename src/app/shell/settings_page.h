#pragma once

#include "model/settings/app_settings.h"

#include <QWidget>

class QPushButton;
class QComboBox;
class QVBoxLayout;

namespace kto {

// The general preferences page. It edits the record it is given in place and, on Save, stores the fields
// it shows (the record then holds the stored settings); it emits finished(true) after a successful save
// and finished(false) when left with the back arrow.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(AppSettings &settings, QWidget *parent = nullptr);

    // The entries of the theme drop-down: label and stored value.
    static QList<std::pair<QString, QString>> themeEntries();

signals:
    void finished(bool saved);

private:
    void saveSettings();
    void addSwitch(QVBoxLayout *section, const QString &title, const QString &subtitle, bool &field);
    AppSettings &settings_;
    QPushButton *saveButton_ = nullptr;
    bool saving_ = false;
};

} // namespace kto
