#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace kto {

struct OpenSourceLicenseEntry {
    QString name;
    QString copyright;
    QString licenseLine;
    QString icon; // Material glyph name
    QString licenseText;
};

const QList<OpenSourceLicenseEntry> &openSourceLicenseEntries();
QString supportEmailAddress();

// The about dialog: icon, name, version, "Check version now" and the contact line.
QDialog *createAboutDialog(QWidget *parent);
void showAboutDialogCustom(QWidget *context);
// The notices of the open-source components, each with its full licence text on demand.
QDialog *createOpenSourceLicensesDialog(QWidget *parent);
void showOpenSourceLicensesDialog(QWidget *context);

} // namespace kto
