#include "widgets/file_dialogs.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QScreen>
#include <QTreeView>

namespace kto {

namespace {

// Icons and kinds from the file's name: Qt's default looks into a file whose name says nothing.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo &info) const override {
        if (!info.isFile())
            return QFileIconProvider::icon(info.isDir() ? Folder : File);
        const QIcon themed = QIcon::fromTheme(mimeType(info).iconName());
        return themed.isNull() ? QFileIconProvider::icon(File) : themed;
    }
    QString type(const QFileInfo &info) const override {
        if (!info.isFile())
            return QFileIconProvider::type(info); // folders, drives and links: nothing of theirs is read
        const QMimeType mime = mimeType(info);
        if (!mime.isDefault())
            return mime.comment().isEmpty() ? mime.name() : mime.comment();
        return info.suffix().isEmpty() ? QStringLiteral("File") : info.suffix().toUpper() + QStringLiteral(" File");
    }

private:
    QMimeType mimeType(const QFileInfo &info) const {
        return mimes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
    QMimeDatabase mimes_;
};

NameOnlyIconProvider &iconProvider() {
    static NameOnlyIconProvider provider;
    return provider;
}

QString chosen(QFileDialog &dialog) {
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

} // namespace

void FileDialogs::prepare(QFileDialog &dialog) {
    // A desktop's own chooser runs in this process and reads the files it lists: Qt's is used instead.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&iconProvider());
    // Qt's own chooser opens at a size, and with column widths, where a file's kind and date are cut short: the
    // list's columns but the name fit what they show, and the chooser is wide enough for them on its screen.
    if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    QSize size = dialog.sizeHint().expandedTo(QSize(900, 560));
    if (const QScreen *screen = dialog.screen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dialog.resize(size);
}

QString FileDialogs::openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                  const QString &filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return chosen(dialog);
}

QString FileDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                  const QString &filter, QFileDialog::Options options) {
    QFileDialog dialog(parent, caption, suggested, filter);
    prepare(dialog);
    dialog.setOptions(dialog.options() | options);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return chosen(dialog);
}

QString FileDialogs::existingFolder(QWidget *parent, const QString &caption, const QString &folder) {
    QFileDialog dialog(parent, caption, folder);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen(dialog);
}

} // namespace kto
