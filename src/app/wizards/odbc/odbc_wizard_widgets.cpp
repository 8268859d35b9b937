/*
 * Builds the labels, fields and notices that the wizard's steps have in common. The widgets come
 * back without a parent, so the caller has to put them into a layout or otherwise own them.
 */
#include "wizards/odbc/odbc_wizard_widgets.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kto {

// HexArgb writes #AARRGGBB, which keeps the opacity of translucent colours in a style sheet; the
// default name() would drop it.
QString odbcCss(const QColor &color) { return color.name(QColor::HexArgb); }

QLabel *odbcHeading(const QString &text) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(TextRole::titleMedium));
    return label;
}

QLabel *odbcMuted(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QLineEdit *odbcField(const QString &placeholder) {
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    return edit;
}

QWidget *odbcLabelled(const QString &label, QWidget *widget) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(importSmallLabel(label));
    // The layout makes `widget` a child of the box, which from then on owns it.
    layout->addWidget(widget);
    return box;
}

void odbcSemiBold(QWidget *widget) {
    QFont semi = widget->font();
    semi.setWeight(QFont::DemiBold);
    widget->setFont(semi);
}

void odbcErrorNotice(QWidget *anchor, const QString &message) {
    Notice::show(anchor, message, ThemeHelper::getErrorColor());
}

QLineEdit *addOdbcImportAsField(QVBoxLayout *layout, QHash<QString, QString> &names, const QString &table,
                                QObject *context) {
    // The lambda keeps `names` by reference, so the map must outlive the field or `context`.
    // textEdited reports only the user's typing, so setting the text from code leaves the map as
    // it was.
    auto *importAs = new QLineEdit(names.value(table));
    QObject::connect(importAs, &QLineEdit::textEdited, context,
                     [&names, table](const QString &text) { names[table] = text; });
    layout->addWidget(odbcLabelled(QStringLiteral("Import as"), importAs));
    layout->addWidget(odbcMuted(QStringLiteral("Table name in your project")));
    return importAs;
}

} // namespace kto
