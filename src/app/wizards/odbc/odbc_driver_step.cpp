#include "wizards/odbc/odbc_driver_step.h"

#include "theme/theme_helper.h"
#include "widgets/material_icons.h"
#include "wizards/odbc/odbc_wizard_state.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kto {

namespace {

QString driverKindGlyph(OdbcDriverKind kind) {
    switch (kind) {
    case OdbcDriverKind::sqlServer: return QStringLiteral("dns");
    case OdbcDriverKind::postgresql: return QStringLiteral("account_tree");
    case OdbcDriverKind::mysql: return QStringLiteral("hub");
    case OdbcDriverKind::oracle: return QStringLiteral("data_object");
    case OdbcDriverKind::excel: return QStringLiteral("table_chart");
    case OdbcDriverKind::access: return QStringLiteral("folder_copy");
    case OdbcDriverKind::sqlite: return QStringLiteral("storage");
    case OdbcDriverKind::generic: return QStringLiteral("cable");
    }
    return QStringLiteral("cable");
}

// The kind's glyph, or a plain storage symbol where the icon font lacks it.
QString driverKindIcon(OdbcDriverKind kind) {
    const QString glyph = driverKindGlyph(kind);
    return MaterialIcons::hasGlyph(glyph) ? glyph : QStringLiteral("storage");
}

} // namespace

OdbcDriverStep::OdbcDriverStep(OdbcWizardState &state, QWidget *parent) : QWidget(parent), state_(state) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(odbcHeading(QStringLiteral("ODBC driver")));
    layout->addWidget(odbcMuted(QStringLiteral("Choose the driver that matches your database type.")));
    search_ = odbcField(QStringLiteral("Search drivers"));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    layout->addWidget(search_);
    layout->addWidget(state_.errors.label(QStringLiteral("driver")));
    list_ = new QListWidget;
    list_->setMinimumHeight(260);
    connect(list_, &QListWidget::itemClicked, this, &OdbcDriverStep::choose);
    layout->addWidget(list_);
    layout->addWidget(buildVersionBox());
}

QWidget *OdbcDriverStep::buildVersionBox() {
    versionBox_ = new QWidget;
    auto *versionLayout = new QVBoxLayout(versionBox_);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->addWidget(odbcHeading(QStringLiteral("Driver version")));
    version_ = new QLineEdit;
    version_->setReadOnly(true);
    versionLayout->addWidget(version_);
    return versionBox_;
}

void OdbcDriverStep::choose(QListWidgetItem *item) {
    const QString name = item->data(Qt::UserRole).toString();
    if (name.isEmpty())
        return;
    for (const WindowsOdbcDriver &driver : state_.drivers)
        if (driver.name == name)
            state_.selectedDriver = driver;
    state_.test.reset();
    state_.errors.set(QStringLiteral("driver"), std::nullopt);
    refresh();
}

void OdbcDriverStep::refresh() {
    const QString filter = search_->text().trimmed().toLower();
    list_->clear();
    for (const WindowsOdbcDriver &driver : state_.drivers) {
        if (!filter.isEmpty() && !driver.name.toLower().contains(filter))
            continue;
        const bool chosen = state_.selectedDriver && state_.selectedDriver->name == driver.name;
        // The selected row is drawn on the highlight colour: its glyph takes the highlight's text colour.
        QIcon icon = MaterialIcons::icon(driverKindIcon(driver.kind()), ThemeHelper::getSecondaryTextColor());
        const QIcon selectedIcon =
            MaterialIcons::icon(driverKindIcon(driver.kind()), list_->palette().color(QPalette::HighlightedText));
        for (const QSize &size : selectedIcon.availableSizes())
            icon.addPixmap(selectedIcon.pixmap(size), QIcon::Selected);
        auto *item = new QListWidgetItem(icon, driver.name + (chosen ? QString::fromUtf8("   ✓") : QString()));
        item->setData(Qt::UserRole, driver.name);
        item->setSizeHint(QSize(0, 36));
        list_->addItem(item);
        if (chosen)
            item->setSelected(true);
    }
    if (list_->count() == 0) {
        auto *item = new QListWidgetItem(QStringLiteral("No ODBC drivers found on this system."));
        item->setFlags(Qt::NoItemFlags);
        list_->addItem(item);
    }
    versionBox_->setVisible(state_.selectedDriver.has_value());
    if (state_.selectedDriver)
        version_->setText(state_.selectedDriver->version.value_or(QStringLiteral("Not reported by driver manager")));
}

} // namespace kto
