#include "shell/about_dialog.h"

#include "shell/app_version.h"
#include "shell/update_dialogs.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kto {

namespace {

const char *const kMitPermission = "Permission is hereby granted, free of charge, to any person obtaining a copy\n"
                                   "of this software and associated documentation files (the \"Software\"), to deal\n"
                                   "in the Software without restriction, including without limitation the rights\n"
                                   "to use, copy, modify, merge, publish, distribute, sublicense, and/or sell\n"
                                   "copies of the Software, and to permit persons to whom the Software is\n"
                                   "furnished to do so, subject to the following conditions:\n\n"
                                   "The above copyright notice and this permission notice shall be included in all\n"
                                   "copies or substantial portions of the Software.\n\n"
                                   "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR\n"
                                   "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,\n"
                                   "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE\n"
                                   "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n"
                                   "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
                                   "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE\n"
                                   "SOFTWARE.";

// Qt is used under the LGPL version 3; the licence text comes from the system's copy when there is one.
QString lgplText() {
    QFile file(QStringLiteral("/usr/share/common-licenses/LGPL-3"));
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readAll());
    return QStringLiteral("This library is free software; you can redistribute it and/or modify it under the terms of "
                          "the GNU Lesser General Public License version 3 as published by the Free Software "
                          "Foundation. See https://www.gnu.org/licenses/lgpl-3.0.html");
}

QLabel *iconLabel(const QString &glyph, int size) {
    auto *label = new QLabel;
    label->setPixmap(MaterialIcons::pixmap(glyph, size, ThemeHelper::getPrimaryColor()));
    return label;
}

QDialogButtonBox *closeButton(QDialog *dialog) {
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setProperty("flat", true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

// One framed card: the component's name and lines, opening on a click to its full licence text.
QWidget *licenseCard(const OpenSourceLicenseEntry &entry) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("licenseCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(card);
    auto *header = new QToolButton;
    header->setObjectName(QStringLiteral("licenseCardHeader"));
    header->setCheckable(true);
    header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->setIcon(MaterialIcons::icon(entry.icon, ThemeHelper::getPrimaryColor()));
    header->setIconSize(QSize(24, 24));
    header->setText(entry.name + QLatin1Char('\n') + entry.copyright + QLatin1Char('\n') + entry.licenseLine);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header->setAutoRaise(true);
    layout->addWidget(header);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("licenseCardBody"));
    auto *bodyLayout = new QVBoxLayout(body);
    auto *heading = new QLabel(QStringLiteral("Full License Text"));
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    bodyLayout->addWidget(heading);
    auto *text = new QPlainTextEdit(entry.licenseText);
    text->setReadOnly(true);
    text->setMaximumHeight(220);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setStyleSheet(QStringLiteral("background: white; color: black;"));
    bodyLayout->addWidget(text);
    body->setVisible(false);
    layout->addWidget(body);
    QObject::connect(header, &QToolButton::toggled, body, &QWidget::setVisible);
    return card;
}

} // namespace

const QList<OpenSourceLicenseEntry> &openSourceLicenseEntries() {
    static const QList<OpenSourceLicenseEntry> entries = {
        {QStringLiteral("DuckDB"), QStringLiteral("Copyright (c) DuckDB Foundation"),
         QStringLiteral("Licensed under the MIT License"), QStringLiteral("storage"),
         QStringLiteral("MIT License\n\nCopyright (c) DuckDB Foundation\n\n") + QString::fromLatin1(kMitPermission)},
        {QStringLiteral("Qt"), QStringLiteral("Copyright (C) The Qt Company Ltd. and other contributors"),
         QStringLiteral("Licensed under the GNU Lesser General Public License v3"), QStringLiteral("widgets"),
         QStringLiteral("GNU Lesser General Public License v3\n\n"
                        "Copyright (C) The Qt Company Ltd. and other contributors\n\n") +
             lgplText()},
    };
    return entries;
}

QString supportEmailAddress() { return QStringLiteral("support@korvel-zivavador.example"); }

QDialog *createAboutDialog(QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("About"));
    dialog->setFixedWidth(500 + 48);
    auto *layout = new QVBoxLayout(dialog);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(iconLabel(QStringLiteral("insights"), 120));
    auto *column = new QVBoxLayout;
    auto *name = new QLabel(QStringLiteral("Korvel Zivavador"));
    name->setStyleSheet(QStringLiteral("font-size: 30pt; font-weight: 700;"));
    auto *version = new QLabel(QStringLiteral("Version ") + appVersion());
    version->setStyleSheet(QStringLiteral("font-size: 20pt; color: grey;"));
    column->addWidget(name);
    column->addWidget(version);
    column->addWidget(new CheckVersionNowButton, 0, Qt::AlignLeft);
    row->addLayout(column);
    row->addStretch();
    layout->addLayout(row);
    auto *contact = new QLabel(QStringLiteral("Contact: <a href=\"mailto:%1\" style=\"color:%2;\">%1</a>")
                                   .arg(supportEmailAddress(), ThemeHelper::getPrimaryColor().name()));
    contact->setObjectName(QStringLiteral("aboutContact"));
    contact->setTextInteractionFlags(Qt::TextBrowserInteraction);
    contact->setOpenExternalLinks(false);
    contact->setStyleSheet(QStringLiteral("color: grey; font-size: 9pt;"));
    // The platform's answer is ignored: without a mail program nothing is shown.
    QObject::connect(contact, &QLabel::linkActivated, contact,
                     [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
    layout->addWidget(contact);
    layout->addWidget(closeButton(dialog));
    return dialog;
}

QDialog *createOpenSourceLicensesDialog(QWidget *parent) {
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Open Source Licenses"));
    dialog->setFixedWidth(500 + 48);
    auto *layout = new QVBoxLayout(dialog);
    auto *intro = new QLabel(QStringLiteral("Korvel Zivavador includes open source software components. The "
                                            "following notices are provided for compliance with applicable open "
                                            "source licenses."));
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; padding: 10px;")
                             .arg(cssColor(withOpacity(ThemeHelper::getPrimaryColor(), 0.08)),
                                  cssColor(ThemeHelper::getPrimaryBorderColor())));
    layout->addWidget(intro);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("licenseList"));
    scroll->setFixedHeight(360);
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    for (const OpenSourceLicenseEntry &entry : openSourceLicenseEntries())
        listLayout->addWidget(licenseCard(entry));
    listLayout->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll);
    layout->addWidget(closeButton(dialog));
    return dialog;
}

void showAboutDialogCustom(QWidget *context) {
    QDialog *dialog = createAboutDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

void showOpenSourceLicensesDialog(QWidget *context) {
    QDialog *dialog = createOpenSourceLicensesDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->exec();
}

} // namespace kto
