/*
 * Offers the ways to add a table, in one dialog as tiles beside a pane that takes a file, in
 * another as tiles alone. In the first, a dropped or picked path goes through applyPath to a
 * detection, and rebuildDropPane draws the pane from what is known: a detection running, its
 * outcome, or the wish to choose the type by hand. Tiles and detection buttons both end in
 * selectAction, which stores the result and closes the dialog. A generation counter ties each
 * detection to the file that asked for it.
 */
#include "wizards/add_table_options_dialog.h"

#include "widgets/dialog_placement.h"
#include "widgets/file_dialogs.h"

#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/progress_ring.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace kto {

namespace {

// A transparent square of size logical pixels, backed by size times the device pixel ratio. Size
// 48 at a ratio of 1.5 gives 72 by 72 real pixels, while painters go on using coordinates from 0
// to 48. Without an application object the ratio is taken as 1.
QPixmap canvas(int size) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A rounded square of the source's colour with a white glyph above a short white word.
QPixmap badgeIcon(int size, const QColor &fill, double radius, const QString &glyph, double glyphShare,
                  const QString &word, double wordShare, double letterSpacing) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The radius is given for a 48 px icon and scales with the size: 8 becomes 4 at size 24.
    p.drawRoundedRect(QRectF(0, 0, size, size), radius * size / 48.0, radius * size / 48.0);
    const int glyphSize = int(glyphShare * size);
    p.drawPixmap(QPointF((size - glyphSize) / 2.0, size * 0.14), MaterialIcons::pixmap(glyph, glyphSize, Qt::white));
    QFont font = p.font();
    font.setBold(true);
    // Keeps the font size valid and the word visible in small icons: a share of 0.18 at size 20
    // would give 3 px, so 6 is used.
    font.setPixelSize(std::max(6, int(wordShare * size)));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    p.setFont(font);
    p.setPen(Qt::white);
    // The word gets the space left under the glyph. At size 48 with a glyph share of 0.42, the
    // glyph is 20 px high from 6.72 down, so the word's box starts at 26.72 and its 21.28 px end
    // exactly at the lower edge.
    p.drawText(QRectF(0, size * 0.14 + glyphSize, size, size * 0.86 - glyphSize), Qt::AlignHCenter | Qt::AlignTop,
               word);
    return pixmap;
}

QPixmap googleDriveIcon(int size) {
    QPixmap pixmap = canvas(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double w = size, h = size;
    // Closes the points into one polygon. The first point is read without a check, so the list
    // must not be empty.
    const auto fill = [&](const QColor &colour, std::initializer_list<QPointF> points) {
        QPainterPath path;
        auto it = points.begin();
        path.moveTo(*it);
        for (++it; it != points.end(); ++it)
            path.lineTo(*it);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    // Points are fractions of the size. The lower two shapes hang from the green triangle's base
    // at 0.62 and share the slanted edge from (0.5, 0.62) to (0.31, 0.9), so a shared point has to
    // be moved in each shape that uses it.
    fill(QColor("#0F9D58"), {{0.12 * w, 0.62 * h}, {0.5 * w, 0.18 * h}, {0.88 * w, 0.62 * h}});
    fill(QColor("#4285F4"), {{0.12 * w, 0.62 * h}, {0.5 * w, 0.62 * h}, {0.31 * w, 0.9 * h}, {0.12 * w, 0.9 * h}});
    fill(QColor("#FFBA00"), {{0.5 * w, 0.62 * h}, {0.88 * w, 0.62 * h}, {0.69 * w, 0.9 * h}, {0.31 * w, 0.9 * h}});
    return pixmap;
}

// An image asset beside the executable, when one is installed.
std::optional<QPixmap> asset(const QString &name, int size) {
    const QPixmap image(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/images/") + name);
    // A missing file and one that cannot be read as an image both end here, and the caller's
    // value_or supplies a drawn icon.
    if (image.isNull())
        return std::nullopt;
    // The proportions are kept, so a picture that is not square falls short of size on one side:
    // 200 by 100 at size 48 becomes 48 by 24.
    return image.scaled(QSize(size, size), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPixmap glyph(const QString &name, const char *colour, int size) {
    return MaterialIcons::pixmap(name, size, QColor(colour));
}

// A pressable tile: the icon centred in the free space, the label (two lines at most) and the subtitle.
class OptionTile : public QPushButton {
public:
    // The button itself has neither text nor icon; labels in a layout on top of it show them,
    // because a push button does not wrap its text.
    OptionTile(const AddTableOptionDef &option, QWidget *parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("kto_add_table_tile_") + option.id);
        setFixedHeight(108);
        setMinimumWidth(96);
        setCursor(Qt::PointingHandCursor);
        setToolTip(option.label);
        const ColorScheme &s = AppTheme::current().scheme;
        setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px; padding: 0; }"
                           "QPushButton:hover { background: %3; border-color: %4; }")
                .arg(cssColor(s.surface), cssColor(s.outlineVariant), cssColor(withOpacity(s.primary, 0.08)),
                     cssColor(s.primary)));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 8, 6, 8);
        layout->setSpacing(4);
        // This stretch and the one after the icon share the free height, which keeps the icon
        // centred above the label.
        layout->addStretch();
        auto *icon = new QLabel;
        icon->setPixmap(addTableOptionIcon(option.id, 48));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        layout->addStretch();
        auto *label = new QLabel(option.label);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        // Room for two lines and 2 px to spare. A longer label is cut there, but the tooltip still
        // holds all of it.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;").arg(s.onSurface.name()));
        layout->addWidget(label);
        if (!option.subtitle.isEmpty()) {
            auto *subtitle = new QLabel(option.subtitle);
            subtitle->setAlignment(Qt::AlignHCenter);
            subtitle->setFont(AppTheme::font(TextRole::bodySmall));
            subtitle->setStyleSheet(
                QStringLiteral("color: %1; background: transparent; border: none;").arg(s.onSurfaceVariant.name()));
            layout->addWidget(subtitle);
        }
        // The labels cover much of the tile; letting the mouse through makes hover and clicks land
        // on the button. This has to follow the creation of all labels, as it only reaches those
        // that exist by now.
        for (QLabel *child : findChildren<QLabel *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

QPushButton *panelButton(const QString &text, const QPixmap &icon, bool filled) {
    auto *button = new QPushButton(QIcon(icon), text);
    if (!filled)
        button->setProperty("outlined", true);
    button->setIconSize(QSize(20, 20));
    return button;
}

QLabel *wrapped(const QString &text, TextRole role = TextRole::bodyMedium) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(role));
    return label;
}

// Returns the first local file among the dropped URLs and skips web addresses and blank paths.
// Trimming serves only the test; the path is returned as it came. The result is empty when there
// is no data, no URL or no local file.
QString firstDroppedPath(const QMimeData *mime) {
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (!path.trimmed().isEmpty())
            return path;
    }
    return {};
}

} // namespace

// Maps an option's id to its picture. The ids with a picture file try that first and fall back to
// a drawn icon, the others use a coloured glyph, and an unknown id gets a grey file. Tiles and
// detection buttons both draw from here, so an option looks the same in both places.
QPixmap addTableOptionIcon(const QString &id, int size) {
    if (id == QLatin1String("excel"))
        return asset(QStringLiteral("xlsx_icon.png"), size)
            .value_or(badgeIcon(size, QColor("#217346"), 8, QStringLiteral("description"), 0.42, QStringLiteral("XLSX"),
                                0.18, 0.5));
    if (id == QLatin1String("google_sheets"))
        return asset(QStringLiteral("google_drive_icon.png"), size).value_or(googleDriveIcon(size));
    if (id == QLatin1String("import_kto"))
        return asset(QStringLiteral("Icon.jpg"), size).value_or(glyph(QStringLiteral("account_tree"), "#3B82F6", size));
    if (id == QLatin1String("import_acl"))
        return asset(QStringLiteral("ACL logo.jpg"), size)
            .value_or(glyph(QStringLiteral("insert_drive_file"), "#64748B", size));
    if (id == QLatin1String("import_arbutus"))
        return asset(QStringLiteral("arbutus_logo.png"), size)
            .value_or(badgeIcon(size, QColor("#0D4F4F"), 10, QStringLiteral("analytics"), 0.42,
                                QStringLiteral("Arbutus"), 0.16, 0));
    if (id == QLatin1String("csv"))
        return glyph(QStringLiteral("notes"), "#FF8F00", size);
    if (id == QLatin1String("parquet"))
        return glyph(QStringLiteral("grid_on"), "#00838F", size);
    if (id == QLatin1String("json"))
        return glyph(QStringLiteral("data_object"), "#E64A19", size);
    if (id == QLatin1String("print_report"))
        return glyph(QStringLiteral("analytics"), "#546E7A", size);
    if (id == QLatin1String("pdf_report"))
        return glyph(QStringLiteral("picture_as_pdf"), "#D32F2F", size);
    if (id == QLatin1String("rest_api"))
        return glyph(QStringLiteral("api"), "#00796B", size);
    if (id == QLatin1String("odbc"))
        return glyph(QStringLiteral("storage"), "#3949AB", size);
    return glyph(QStringLiteral("insert_drive_file"), "#9E9E9E", size);
}

// Ambiguous text is tested before the lookup, so it gets a neutral icon whatever its primary
// action may be. Other kinds borrow the icon of their primary action, and a kind without one gets
// the grey file.
QPixmap addTableKindIcon(AddTableImportFileKind kind, int size) {
    if (kind == AddTableImportFileKind::textAmbiguous)
        return glyph(QStringLiteral("description"), "#607D8B", size);
    if (const std::optional<QString> action = addTablePrimaryActionForKind(kind))
        return addTableOptionIcon(*action, size);
    return glyph(QStringLiteral("insert_drive_file"), "#9E9E9E", size);
}

// Builds one bordered box per section with its tiles in rows of three, and calls onSelect with the
// id of the pressed tile. Each tile's connection holds a copy of onSelect, so whatever the
// callback refers to must live as long as the tiles. The returned widget has no parent; the caller
// puts it into a layout.
QWidget *buildAddTableSectionList(const QList<AddTableOptionSection> &sections,
                                  const std::function<void(const QString &)> &onSelect) {
    const ColorScheme &s = AppTheme::current().scheme;
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(12);
    for (const AddTableOptionSection &section : sections) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("kto_add_table_section"));
        // The rule is tied to the object name because QLabel is a QFrame too: a plain QFrame rule
        // would draw the border around the labels inside as well.
        box->setStyleSheet(QStringLiteral("QFrame#kto_add_table_section { border: 1px solid %1; border-radius: 12px; "
                                          "background: %2; }")
                               .arg(cssColor(s.outlineVariant), cssColor(withOpacity(s.surfaceVariant, 0.35))));
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(12, 10, 12, 12);
        boxLayout->setSpacing(10);
        auto *title = new QLabel(section.title);
        QFont f = AppTheme::font(TextRole::titleSmall);
        f.setBold(true);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
        boxLayout->addWidget(title);
        auto *grid = new QGridLayout;
        grid->setSpacing(10);
        for (qsizetype i = 0; i < section.options.size(); ++i) {
            auto *tile = new OptionTile(section.options.at(i), box);
            // The id is copied for the connection, since the list of sections belongs to the
            // caller and may be gone when the tile is pressed.
            const QString id = section.options.at(i).id;
            QObject::connect(tile, &QPushButton::clicked, tile, [onSelect, id] { onSelect(id); });
            // Three to a row, filled from the left: index 4 lands in row 1, column 1.
            grid->addWidget(tile, int(i / 3), int(i % 3));
        }
        // The three columns stretch alike even when some are empty, so a lone tile keeps to a
        // third of the width and tiles line up from section to section.
        for (int c = 0; c < 3; ++c)
            grid->setColumnStretch(c, 1);
        boxLayout->addLayout(grid);
        layout->addWidget(box);
    }
    layout->addStretch();
    scroll->setWidget(content);
    return scroll;
}

// Builds the two panes and the button row. The drop pane and its layout must exist before
// setDragging styles the one and rebuildDropPane fills the other, so these two calls stand at the
// end.
KtoAddTableOptionsDialog::KtoAddTableOptionsDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("kto_add_table_dialog"));
    setWindowTitle(QStringLiteral("Add Table"));
    // Opaque in every theme: the sections' tinted fills are translucent and must not show the window behind.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QSize size(860, 912);
    // Leaves room around the dialog on a small screen: with 1280 by 800 available, the limit is
    // 1240 by 740 and the dialog opens at 860 by 740.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() - QSize(40, 60));
    resize(size);
    keepDialogInRoom(*this, parent);
    picker_ = [](QWidget *owner) {
        return FileDialogs::openFileName(owner, QStringLiteral("Select a file to import"));
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(QStringLiteral("Add Table"));
    title->setFont(AppTheme::font(TextRole::headlineSmall));
    layout->addWidget(title);
    auto *panes = new QHBoxLayout;
    panes->setSpacing(16);
    // The stretch factors split the width 5 to 4: of the 804 px that margins and spacing leave at
    // full size, about 447 go to the tiles and 357 to the drop pane.
    panes->addWidget(buildAddTableSectionList(ktoAddTableSections(), [this](const QString &id) { selectAction(id); }),
                     5);
    dropPane_ = new QFrame;
    dropPane_->setObjectName(QStringLiteral("kto_add_table_drop"));
    dropPane_->setAcceptDrops(true);
    // The pane is a plain QFrame without handlers of its own, so its drags, drops and clicks are
    // taken in eventFilter.
    dropPane_->installEventFilter(this);
    dropPane_->setCursor(Qt::PointingHandCursor);
    dropLayout_ = new QVBoxLayout(dropPane_);
    dropLayout_->setContentsMargins(16, 16, 16, 16);
    panes->addWidget(dropPane_, 4);
    layout->addLayout(panes, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setProperty("flat", true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    setDragging(false);
    rebuildDropPane();
}

void KtoAddTableOptionsDialog::setDragging(bool dragging) {
    dragging_ = dragging;
    const ColorScheme &s = AppTheme::current().scheme;
    // In a dark theme the pane is set off from the surface: darker(115) divides the colour's
    // brightness by 1.15. A light theme uses the surface as it is.
    const QColor lowest = s.dark ? s.surface.darker(115) : s.surface;
    dropPane_->setStyleSheet(
        dragging
            ? QStringLiteral("QFrame#kto_add_table_drop { background: %1; border: 2px solid %2; border-radius: 12px; }")
                  .arg(cssColor(withOpacity(s.primaryContainer, 0.45)), cssColor(s.primary))
            : QStringLiteral("QFrame#kto_add_table_drop { background: %1; border: 1px solid %2; border-radius: 12px; }")
                  .arg(cssColor(lowest), cssColor(s.outlineVariant)));
}

// Handles drag, drop and click for the drop pane. Returning true ends the event here, so the frame
// itself does not see it; other events and other watched objects go to the base class.
bool KtoAddTableOptionsDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched != dropPane_)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        // Any URL is enough to accept the drag and light up the pane. Whether one of them is a
        // local file is settled only at the drop.
        if (drag->mimeData()->hasUrls()) {
            drag->acceptProposedAction();
            setDragging(true);
        }
        return true;
    }
    case QEvent::DragLeave: setDragging(false); return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = firstDroppedPath(drop->mimeData());
        // A drop ends the drag without a leave event, so the highlight has to be taken back here,
        // also when nothing usable was dropped.
        setDragging(false);
        if (!path.isEmpty()) {
            drop->acceptProposedAction();
            applyPath(path);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A click browses only while the pane shows the drop hint, the same condition under which
        // rebuildDropPane sets the hand cursor. Otherwise a click beside the panel's buttons would
        // open the file picker.
        if (!detection_ && !detecting_)
            browseForFile();
        return true;
    default: return QDialog::eventFilter(watched, event);
    }
}

void KtoAddTableOptionsDialog::browseForFile() {
    // An empty path, from the picker or for want of one, leaves the pane and an earlier detection
    // as they are.
    const QString path = picker_ ? picker_(this) : QString();
    if (!path.isEmpty())
        applyPath(path);
}

// Starts over with a new file, whether it was dropped, picked or given at the opening. The old
// detection goes at once, so a tile pressed while the new one is still running yields a result
// without any detection, not one with the previous file.
void KtoAddTableOptionsDialog::applyPath(const QString &path) {
    detecting_ = true;
    detection_.reset();
    chooseTypeMode_ = false;
    setDragging(false);
    // Each file gets its own number, kept by the callback below. If file A got 5 and file B then
    // got 6, A's late answer finds 6 in generation_ and is dropped.
    const int generation = ++generation_;
    rebuildDropPane();
    // The detecting lambda copies the path and touches no member, so it does not depend on the
    // dialog's state; changes to that state are left to the second lambda.
    runInBackground<AddTableImportFileDetection>(
        this, [path] { return detectAddTableImportFileWithSample(path); },
        [this, generation](std::optional<AddTableImportFileDetection> detection, const QString &) {
            if (generation != generation_)
                return; // a later file replaced this one
            // The detection may arrive empty; with detecting_ cleared as well, the pane then
            // returns to the drop hint.
            detection_ = std::move(detection);
            detecting_ = false;
            rebuildDropPane();
            // Emitted after the rebuild, so a listener finds the pane already showing the outcome.
            // A detection that was replaced or cleared emits nothing.
            emit detectionFinished();
        });
}

void KtoAddTableOptionsDialog::clearDetection() {
    // Makes a detection still under way miss its number, as its answer would otherwise bring the
    // cleared file back into the pane.
    ++generation_;
    detection_.reset();
    detecting_ = false;
    chooseTypeMode_ = false;
    rebuildDropPane();
}

// Only the panel changes. The detection is kept, so the tile pressed next still passes the file on
// through selectAction.
void KtoAddTableOptionsDialog::setChooseTypeMode() {
    chooseTypeMode_ = true;
    rebuildDropPane();
}

void KtoAddTableOptionsDialog::selectAction(const QString &actionId) {
    // Stored before accept, because accept ends exec and showKtoAddTableOptionsDialog reads the
    // result right after that.
    result_ = addTableDialogResultFor(actionId, detection_);
    accept();
}

// Empties the pane and builds it anew for the present state. The order of the tests matters:
// during a run detection_ is empty too, so detecting_ must be asked first or the drop hint would
// appear instead of the ring. Past the second return detection_ is known to hold a value, which
// the rest of the method relies on.
void KtoAddTableOptionsDialog::rebuildDropPane() {
    while (QLayoutItem *item = dropLayout_->takeAt(0)) {
        // Hidden at once: a dialog run from a nested event loop deletes them only when that loop ends.
        if (QWidget *w = item->widget()) {
            w->hide();
            // Not deleted directly, because the click that led here may come from a button in this
            // very panel, such as Clear file, which is still sending its signal.
            w->deleteLater();
        }
        delete item;
    }
    const ColorScheme &s = AppTheme::current().scheme;
    dropPane_->setCursor(!detection_ && !detecting_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (detecting_) {
        auto *ring = new ProgressRing(40, 4, s.primary);
        ring->setFixedSize(40, 40);
        dropLayout_->addStretch();
        dropLayout_->addWidget(ring, 0, Qt::AlignCenter);
        dropLayout_->addStretch();
        return;
    }
    if (!detection_) {
        dropLayout_->addStretch();
        auto *icon = new QLabel;
        icon->setPixmap(MaterialIcons::pixmap(QStringLiteral("file_upload"), 48, withOpacity(s.primary, 0.85)));
        icon->setAlignment(Qt::AlignCenter);
        dropLayout_->addWidget(icon);
        auto *hint = new QLabel(QStringLiteral("Drag and drop file here"));
        hint->setFont(AppTheme::font(TextRole::titleMedium));
        hint->setAlignment(Qt::AlignCenter);
        dropLayout_->addWidget(hint);
        auto *browse = new QLabel(QStringLiteral("or click to browse"));
        browse->setAlignment(Qt::AlignCenter);
        browse->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
        dropLayout_->addWidget(browse);
        dropLayout_->addStretch();
        // The pane's labels get no border or fill of their own. The text is appended to each style
        // sheet, as setting it alone would wipe out the colour of the browse line.
        for (QLabel *label : dropPane_->findChildren<QLabel *>())
            label->setStyleSheet(label->styleSheet() + QStringLiteral(" border: none; background: transparent;"));
        return;
    }

    // The detection panel, scrolling when it does not fit.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("kto_detection_panel"));
    // Limited to the panel by its name, so that the buttons and labels inside keep their own
    // backgrounds.
    panel->setStyleSheet(QStringLiteral("QWidget#kto_detection_panel { background: transparent; }"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Good only while the panel is being built: a later clear or a new file empties detection_.
    // The button actions therefore capture this or a copied id, not d.
    const AddTableImportFileDetection &d = *detection_;
    auto *name = wrapped(QFileInfo(d.path).fileName(), TextRole::titleMedium);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    // Measured after the bold font is set, so that the two lines allowed are lines of that font.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    layout->addWidget(name);
    // Connects a button and adds it below what is already there, so the order of the calls is the
    // order on screen. The connection keeps its own copy of the action, which may therefore be a
    // temporary.
    const auto addButton = [&](QPushButton *button, const std::function<void()> &action) {
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
    };
    // Tested before the kind, so the request to choose by hand holds for recognised and unknown
    // files alike. It lasts until the file is cleared or another one arrives.
    if (chooseTypeMode_) {
        layout->addWidget(wrapped(QStringLiteral(
            "Choose an import type on the left. The file path will be passed into the wizard when supported.")));
        layout->addStretch();
        auto *clear = new QPushButton(QStringLiteral("Clear file"));
        clear->setProperty("flat", true);
        addButton(clear, [this] { clearDetection(); });
    } else if (d.kind == AddTableImportFileKind::unknown && d.alternatives.isEmpty()) {
        layout->addWidget(wrapped(
            QStringLiteral("Could not recognize this file type. Pick a type on the left, or choose another file.")));
        addButton(new QPushButton(QStringLiteral("Choose a file type")), [this] { setChooseTypeMode(); });
        auto *another = new QPushButton(QStringLiteral("Select another file"));
        another->setProperty("outlined", true);
        addButton(another, [this] { browseForFile(); });
        auto *clear = new QPushButton(QStringLiteral("Clear file"));
        clear->setProperty("flat", true);
        addButton(clear, [this] { clearDetection(); });
        layout->addStretch();
    } else {
        auto *summary = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setPixmap(addTableKindIcon(d.kind, 40));
        summary->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *headline = wrapped(addTableDetectionHeadline(d), TextRole::titleSmall);
        texts->addWidget(headline);
        // The reason can be absent or present but empty; in both cases its line is left out.
        if (d.reason && !d.reason->isEmpty()) {
            auto *reason = wrapped(*d.reason, TextRole::bodySmall);
            reason->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
            texts->addWidget(reason);
        }
        if (d.confidence == AddTableImportConfidence::low) {
            auto *note =
                wrapped(QString::fromUtf8("Not fully sure \u2014 pick the option that fits, or choose another type."),
                        TextRole::bodySmall);
            note->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
            texts->addWidget(note);
        }
        summary->addLayout(texts, 1);
        layout->addLayout(summary);
        for (const AddTableDetectionButton &b : addTableDetectionButtons(d)) {
            QPushButton *button = panelButton(b.text, addTableOptionIcon(b.actionId, 20), b.filled);
            button->setObjectName(QStringLiteral("kto_detect_") + b.actionId);
            // Copied for the connection, since b belongs to a temporary list that is gone after
            // the loop.
            const QString id = b.actionId;
            addButton(button, [this, id] { selectAction(id); });
        }
        auto *other = new QPushButton(QStringLiteral("Choose another file type"));
        other->setProperty("outlined", true);
        addButton(other, [this] { setChooseTypeMode(); });
        auto *clear = new QPushButton(QStringLiteral("Clear file"));
        clear->setProperty("flat", true);
        addButton(clear, [this] { clearDetection(); });
        // Only the folder is shown, as the file's name already heads the panel.
        const QString folder = QFileInfo(d.path).path();
        auto *where = wrapped(folder, TextRole::bodySmall);
        where->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
        where->setMaximumHeight(where->fontMetrics().lineSpacing() * 3 + 4);
        layout->addWidget(where);
        layout->addStretch();
    }
    scroll->setWidget(panel);
    dropLayout_->addWidget(scroll);
}

// The simpler dialog: tiles alone, with no file pane. A tile stores its id in chosen_ before it
// accepts, while Cancel rejects without touching chosen_. The width is fixed, so only the height
// can be changed, from 520 px at the start.
AddTableOptionsGridDialog::AddTableOptionsGridDialog(const QList<AddTableOptionSection> &sections, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Table"));
    setFixedWidth(468);
    resize(468, 520);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Add Table"));
    title->setFont(AppTheme::font(TextRole::headlineSmall));
    layout->addWidget(title);
    layout->addWidget(buildAddTableSectionList(sections,
                                               [this](const QString &id) {
                                                   chosen_ = id;
                                                   accept();
                                               }),
                      1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setProperty("flat", true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// Runs the dialog modally and returns what selectAction stored. A path given by the caller is
// applied before exec, so the dialog opens already at work on that file and not with the drop
// hint.
std::optional<AddTableDialogResult> showKtoAddTableOptionsDialog(QWidget *view, const QString &initialPath) {
    KtoAddTableOptionsDialog dialog(view);
    if (!initialPath.isEmpty())
        dialog.applyPath(initialPath);
    dialog.exec();
    return dialog.result();
}

// Runs the grid dialog modally over the sections from aclAddTableSections. It returns just the id
// of the pressed tile and carries out nothing itself; acting on the choice is up to the caller.
std::optional<QString> showAddTableOptionsGrid(QWidget *view) {
    AddTableOptionsGridDialog dialog(aclAddTableSections(), view);
    dialog.exec();
    return dialog.chosen();
}

} // namespace kto
