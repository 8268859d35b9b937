#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

namespace kto {

// The application's file and folder choosers. The engine's lock on the open project file is a POSIX
// record lock, which ends as soon as anything in this process closes any descriptor of that file; a
// chooser that opens the files it lists to tell their kind (Qt's default icon provider and a desktop's
// own chooser both do) would end it whenever it is browsed in the project's folder. These choosers tell a
// file's kind by its name alone and are always Qt's own, so no file they list is ever opened.
namespace FileDialogs {

// Each returns the chosen path, or an empty text when the user cancelled.
QString openFileName(QWidget *parent, const QString &caption, const QString &folder = {}, const QString &filter = {});
QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested = {}, const QString &filter = {},
                     QFileDialog::Options options = {});
QString existingFolder(QWidget *parent, const QString &caption, const QString &folder = {});

// Makes a chooser built by hand one of these.
void prepare(QFileDialog &dialog);

} // namespace FileDialogs

} // namespace kto
