#pragma once

#include <QColor>
#include <QHash>
#include <QString>

class QLabel;
class QLineEdit;
class QObject;
class QVBoxLayout;
class QWidget;

namespace kto {

// The small pieces every step of the ODBC wizard lays out the same way.
QString odbcCss(const QColor &color);
QLabel *odbcHeading(const QString &text);
QLabel *odbcMuted(const QString &text);
QLineEdit *odbcField(const QString &placeholder);
// `widget` under its small label.
QWidget *odbcLabelled(const QString &label, QWidget *widget);
void odbcSemiBold(QWidget *widget);
// The error notice at the bottom of the window of `anchor`.
void odbcErrorNotice(QWidget *anchor, const QString &message);
// The "Import as" field of one source table: every edit is kept in `names` as typed.
QLineEdit *addOdbcImportAsField(QVBoxLayout *layout, QHash<QString, QString> &names, const QString &table,
                                QObject *context);

} // namespace kto
