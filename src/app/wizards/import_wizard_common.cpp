/*
 * Supplies what the import wizards' pages share: title bar, file card, missing-file panel, split
 * panes, preview grid, footer, and the check made before a project table is replaced. Colours that
 * must follow the theme are set in closures that run again on a theme change, so the state such a
 * closure needs is kept in a widget property or a member. Eliding labels keep their whole text in
 * the tooltip and are cut from there. Card, panel, grid and footer are built once and then filled
 * through their setters. The table check looks in the background first and asks the user
 * afterwards.
 */
#include "wizards/import_wizard_common.h"

#include "project/duckdb_manager.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/progress_ring.h"
#include "wizards/import_pane_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// Mixes channel by channel, weighted by the upper colour's alpha, and returns an opaque colour.
// With alpha 0.30, a channel of 0.2 over 1.0 gives 0.2 * 0.30 + 1.0 * 0.70 = 0.76.
QColor blend(const QColor &over, const QColor &under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a), 1.0);
}

// Empties the layout but leaves it in place for refilling. Widgets go through deleteLater, so one
// whose signal is still being delivered outlives this call.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Hidden at once: a page run from a nested event loop deletes them only when that loop ends.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout does not delete the widgets it arranges, so a nested one is emptied
        // first. It is its own item, and the delete below then frees it.
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// The divider's strip: a short grip in its middle, a resize cursor, drags reported by pixels.
class SplitHandle : public QWidget {
public:
    explicit SplitHandle(std::function<void(int)> onDrag, QWidget *parent)
        : QWidget(parent), onDrag_(std::move(onDrag)) {
        setCursor(Qt::SplitHCursor);
        setToolTip(QStringLiteral("Drag to resize panes"));
        setToolTipDuration(-1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppTheme::current().scheme.onSurfaceVariant, 0.5));
        // The grip is 2 by 40 pixels around the centre: in a strip 12 pixels wide it covers x from
        // 5 to 7.
        p.drawRoundedRect(QRectF(width() / 2.0 - 1, height() / 2.0 - 20, 2, 40), 1, 1);
    }
    // Positions are global because the strip itself moves during a drag, which would shift local
    // coordinates under the pointer.
    void mousePressEvent(QMouseEvent *event) override { lastX_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent *event) override {
        const double x = event->globalPosition().x();
        // Reports the step since the previous event, not since the press, so the receiver has to
        // add the steps up. Without mouse tracking, moves arrive only while a button is held.
        onDrag_(int(x - lastX_));
        lastX_ = x;
    }

private:
    std::function<void(int)> onDrag_;
    double lastX_ = 0;
};

// A one-line title that keeps its whole text in its tooltip and shows as much as its width allows.
class ElidingTitle : public QLabel {
public:
    using QLabel::QLabel;
    // Cuts from the tooltip, not from the shown text: once shortened, the shown text could not
    // grow back when the label gets wider.
    void elide() {
        if (!toolTip().isEmpty())
            setText(fontMetrics().elidedText(toolTip(), Qt::ElideRight, width()));
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        elide();
    }
};

// Runs `restyle` now and again whenever the theme changes, for as long as `widget` lives.
void styleWithTheme(QWidget *widget, const std::function<void()> &restyle) {
    restyle();
    ThemeNotifier::follow(widget, restyle);
}

} // namespace

// Tints the surface with the secondary container colour, or with the secondary colour when the
// scheme has no valid container. In a light scheme a channel of 200 over a surface of 250 becomes
// 200 * 0.30 + 250 * 0.70 = 235; a dark scheme uses the weaker 0.22.
QColor csvImportWizardCanvasColor(const ColorScheme &scheme) {
    const QColor container = scheme.secondaryContainer.isValid() ? scheme.secondaryContainer : scheme.secondary;
    return blend(withOpacity(container, scheme.dark ? 0.22 : 0.30), scheme.surface);
}

// The bar is a child of the page but sits in no layout yet, and its title is still empty. The
// returned layout lets the caller add buttons, which land at the right because the title takes all
// spare width.
ImportTitleBar importTitleBar(QWidget *page) {
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("kto_import_title"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(importBackButton(page, bar));
    QLabel *title = importElidingLabel(bar);
    title->setFont(AppTheme::font(TextRole::titleLarge));
    layout->addWidget(title, 1);
    styleWithTheme(bar, [bar, title] {
        const AppTheme &theme = AppTheme::current();
        // The bar's buttons keep its fill, tinted by its text colour under the pointer: the style's own raised
        // panel is the window's surface colour, which hid the bar's light glyphs in a white square.
        bar->setStyleSheet(QStringLiteral("QFrame#kto_import_title { background: %1; border-bottom: 1px solid %2; }"
                                          "QFrame#kto_import_title QToolButton { background: transparent;"
                                          " border: none; border-radius: 6px; padding: 3px; }"
                                          "QFrame#kto_import_title QToolButton:hover { background: %3; }"
                                          "QFrame#kto_import_title QToolButton:pressed { background: %4; }")
                               .arg(cssColor(theme.appBarBackground), cssColor(theme.scheme.outlineVariant),
                                    cssColor(withOpacity(theme.appBarForeground, 0.16)),
                                    cssColor(withOpacity(theme.appBarForeground, 0.28))));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.appBarForeground.name()));
    });
    return {bar, title, layout};
}

// The Ignored policy keeps a long text from widening the page: the label takes the width it is
// given, down to 40 pixels. Plain text makes a name with angle brackets show as written. Fill it
// through setImportElidedText, which also sets the tooltip that the cutting relies on.
QLabel *importElidingLabel(QWidget *parent) {
    auto *label = new ElidingTitle(parent);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(40);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

void setImportElidedText(QLabel *title, const QString &text) {
    // The tooltip comes first because elide() reads the whole text from it.
    title->setToolTip(text);
    // Accepts ordinary labels too; those show the text uncut.
    if (auto *eliding = dynamic_cast<ElidingTitle *>(title))
        eliding->elide();
    else
        title->setText(text);
}

QFrame *importCard(QWidget *parent) {
    auto *card = new QFrame(parent);
    card->setProperty("card", true);
    return card;
}

QLabel *importHeading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = AppTheme::font(TextRole::titleMedium);
    // Needs a font sized in pixels, since pixelSize() is -1 for one sized in points. A size of 16
    // becomes 24.
    font.setPixelSize(int(font.pixelSize() * 1.5));
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Lets QTextLayout break the text, keeps the first lines as they fall and squeezes all the
// remaining text into the last one with an ellipsis. With `lines` 2, the first line is kept whole
// and everything after it is elided to `width`. A text that needs fewer lines ends the loop early.
// `lines` must be at least 1, or the cut never comes.
QString importElidedLines(const QString &text, const QFont &font, int width, int lines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList kept;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // This is what lays the line out: its length is not known before, and the next createLine
        // continues where it ends.
        line.setLineWidth(width);
        if (kept.size() == lines - 1) {
            kept.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimmed because a wrapped line keeps the space at which it was broken.
        kept.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return kept.join(QLatin1Char('\n'));
}

// Shows the name on at most two lines, with the whole of it in the tooltip. The text is measured
// with the same bold font the label uses; another font would make the breaks miss the given width.
// An ignored column is struck out and dimmed.
QLabel *importColumnNameLabel(const QString &name, bool ignored, int width) {
    QFont bold = AppTheme::font(TextRole::bodyMedium);
    bold.setBold(true);
    bold.setStrikeOut(ignored);
    // Cut here rather than by a label height, which would clip the lines of a longer name mid-glyph.
    auto *label = new QLabel(importElidedLines(name, bold, width, 2));
    label->setTextFormat(Qt::PlainText);
    label->setFont(bold);
    label->setToolTip(name);
    if (ignored)
        label->setStyleSheet(
            QStringLiteral("color: %1;").arg(cssColor(withOpacity(AppTheme::current().scheme.onSurface, 0.38))));
    return label;
}

QLabel *importSmallLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppTheme::font(TextRole::bodySmall));
    // The colour goes through the palette, so the label's style sheet stays free for the caller.
    styleWithTheme(label, [label] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, importMutedTextColor());
        label->setPalette(palette);
    });
    return label;
}

QToolButton *importFolderButton(const QString &tooltip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    // The alert state is read back from the button's property, so a theme change keeps it. A new
    // button has no such property, which reads as false.
    styleWithTheme(button, [button] { setImportFolderButtonAlert(button, button->property("noFile").toBool()); });
    return button;
}

// Stores the state before drawing, because the restyle in importFolderButton calls this again with
// the stored value. "onAppBar" is read on each call: a caller that sets it on a finished button
// must call this once more to get the bar's colours.
void setImportFolderButtonAlert(QToolButton *button, bool noFile) {
    button->setProperty("noFile", noFile);
    const AppTheme &theme = AppTheme::current();
    const ColorScheme &s = theme.scheme;
    QColor normal = s.primary, alert = s.error;
    // On the title bar the glyph takes the bar's own text colour, so it shows on the bar's fill; its call for
    // a file takes the light error tone there, since the error colour itself hardly shows on a blue bar.
    if (button->property("onAppBar").toBool()) {
        normal = theme.appBarForeground;
        // Picks the first colour that stands out from the bar. If the error colour reaches only
        // 2.1, the error container is tried; if that is below 3.0 as well, the glyph falls back to
        // the bar's text colour and looks the same with or without a file.
        if (ThemeHelper::contrastRatio(alert, theme.appBarBackground) < 3.0)
            alert =
                ThemeHelper::contrastRatio(s.errorContainer, theme.appBarBackground) >= 3.0 ? s.errorContainer : normal;
    }
    button->setIcon(MaterialIcons::icon(QStringLiteral("folder_open"), noFile ? alert : normal));
}

QToolButton *importBackButton(QWidget *page, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("kto_import_back"));
    button->setToolTip(QStringLiteral("Close"));
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    styleWithTheme(button, [button] {
        button->setIcon(MaterialIcons::icon(QStringLiteral("arrow_back"), AppTheme::current().appBarForeground));
    });
    // Goes through the page's close event, so a page that ignores the event stays open.
    QObject::connect(button, &QToolButton::clicked, page, [page] { page->close(); });
    return button;
}

QFont importMonospaceFont(int pixelSize) {
    QFont font(QStringLiteral("Consolas"));
    // Replaces the single family given above with a list tried in order; the style hint guides the
    // choice when none of them is installed.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

QColor importMutedTextColor() { return AppTheme::current().scheme.onSurfaceVariant; }

// Starts with a space so that it can be appended to a column count. Exactly
// kImportPreviewShownColumns columns still give an empty string, since all of them are shown.
QString importPreviewShownColumnsNote(qsizetype columns) {
    return columns > kImportPreviewShownColumns
               ? QStringLiteral(" (the first %1 shown)").arg(kImportPreviewShownColumns)
               : QString();
}

// Only 1 takes the singular; 0 reads "0 decimals".
QString importDecimalsLabel(int decimals) {
    return decimals == 1 ? QStringLiteral("1 decimal") : QString::number(decimals) + QStringLiteral(" decimals");
}

// Gives the page its tinted background and its place on screen. The page should be a QDialog whose
// object name is already set, because the style rule below selects it by both.
void prepareImportWizardWindow(QWidget *page, QWidget *parent) {
    page->setAutoFillBackground(true);
    styleWithTheme(page, [page] {
        const QColor canvas = csvImportWizardCanvasColor(AppTheme::current().scheme);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, canvas);
        page->setPalette(palette);
        // The rule names the page itself, so the fill does not spread to the widgets inside it.
        page->setStyleSheet(QStringLiteral("QDialog#%1 { background: %2; }").arg(page->objectName(), cssColor(canvas)));
    });
    // The page covers the application's window, also when it is opened from a dialog over it (the
    // Import Data editor), not just that dialog.
    QWidget *window = parent ? parent->window() : nullptr;
    // Climbs from window to parent window while the next one is visible. From a dialog over the
    // main window it moves on to the main window and stops there, as that has no parent; a hidden
    // parent ends the climb too.
    while (window && window->parentWidget() && window->parentWidget()->window()->isVisible())
        window = window->parentWidget()->window();
    // Without a visible window to cover, the page gets a fixed starting size.
    if (window && window->isVisible())
        page->setGeometry(window->geometry());
    else
        page->resize(1280, 800);
}

// Lays out the file's name and detail line beside a folder button that keeps its own width. Both
// texts stay empty until setFile or setNoFile is called.
ImportFileCard::ImportFileCard(const QString &folderTooltip, QWidget *parent) : QFrame(parent) {
    setProperty("card", true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 8, 10);
    auto *text = new QVBoxLayout;
    text->addWidget(importSmallLabel(QStringLiteral("File")));
    name_ = importElidingLabel();
    text->addWidget(name_);
    detail_ = importElidingLabel();
    detail_->setFont(AppTheme::font(TextRole::bodySmall));
    text->addWidget(detail_);
    layout->addLayout(text, 1);
    folder_ = importFolderButton(folderTooltip);
    layout->addWidget(folder_);
    // Only the "no file" look carries a theme colour of its own, so a label that shows a file name
    // is left alone.
    ThemeNotifier::follow(name_, [label = name_] {
        if (label->property("noFile").toBool())
            styleNoFileName(label);
    });
}

// Undoes everything setNoFile did. Clearing the property matters as much as clearing the style:
// otherwise the next theme change would paint the file's name in the error colour.
void ImportFileCard::setFile(const QString &name, const QString &detail) {
    setImportElidedText(name_, name);
    name_->setProperty("noFile", false);
    name_->setStyleSheet(QString());
    setImportElidedText(detail_, detail);
    setImportFolderButtonAlert(folder_, false);
}

// The name line turns to the error colour in either case; `callForFile` decides only whether the
// folder button takes its alert colour too.
void ImportFileCard::setNoFile(const QString &hint, bool callForFile) {
    setImportElidedText(name_, QStringLiteral("No file selected"));
    name_->setProperty("noFile", true);
    styleNoFileName(name_);
    setImportElidedText(detail_, hint);
    setImportFolderButtonAlert(folder_, callForFile);
}

void showImportNotice(QWidget *page, const QString &text, bool error) {
    Notice::show(page, text, error ? AppTheme::current().scheme.error : AppTheme::current().scheme.inverseSurface);
}

// A non-empty `keptTable` names a table that was there before the import; an empty one means the
// import would have made a new table.
QString importCancelledText(const QString &keptTable) {
    return keptTable.isEmpty() ? QStringLiteral("Import cancelled. No table was created.")
                               : QStringLiteral("Import cancelled. Table \"%1\" is as it was before.").arg(keptTable);
}

// A cancellation wins over any error text and is shown in the neutral colour, since the user asked
// for it.
void showImportFailure(QWidget *page, bool cancelled, const QString &error, const QString &keptTable) {
    showImportNotice(page, cancelled ? importCancelledText(keptTable) : error, !cancelled);
}

// Both names are lowered because DuckDB treats identifiers without regard to case: "Sales" clashes
// with "sales". The name is bound as a parameter, so quotes in it need no escaping. Only the main
// schema of the current database counts.
bool projectHoldsTable(DuckDbManager &manager, const QString &name) {
    return !manager
                .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = current_database() AND "
                                      "schema_name = 'main' AND lower(table_name) = lower(?)"),
                       {name})
                .isEmpty();
}

// Blocks until the user answers. Cancel is both the default and the escape button, so Enter, Esc
// or closing the box keeps the table; only a click on Replace returns true.
bool askReplaceProjectTable(QWidget *page, const QString &name) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Table Already Exists"),
                    QStringLiteral("A table named \"") + name +
                        QStringLiteral("\" already exists in the project. Do you want to replace it? Its rows will be "
                                       "lost."),
                    QMessageBox::NoButton, page);
    box.setObjectName(QStringLiteral("kto_replace_table_question"));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    replace->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(cssColor(ThemeHelper::getErrorColor())));
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

void whenProjectTableMayBeReplaced(QWidget *page, DuckDbManager &manager, const QString &projectPath,
                                   const QString &name, const std::function<void(bool agreed)> &then,
                                   const std::function<void(bool exists)> &lookedUp) {
    // The work runs after this function may have returned, so the path, name and callbacks are
    // captured by value. The shared manager is obtained here, in the calling thread, before the
    // task starts.
    runInBackground<bool>(
        page,
        [shared = manager.share(), projectPath = projectPath.trimmed(), name] {
            // With an empty path the manager is used as it stands. If it is not open, the answer
            // is false, which leads on to then(true) without a question.
            if (!projectPath.isEmpty())
                shared->ensureOpen(DuckDbManager::normalizePath(projectPath));
            return shared->isOpen() && projectHoldsTable(*shared, name);
        },
        [page, name, then, lookedUp](const std::optional<bool> &exists, const QString &) {
            // Told before the question, which would hold it back until the user answers. `then`
            // comes last: true at once for a free name, otherwise the user's answer.
            if (lookedUp)
                lookedUp(exists.value_or(false));
            // A project that cannot be looked into is the import's to refuse, saying why.
            then(!exists.value_or(false) || askReplaceProjectTable(page, name));
        });
}

// Fixes the colour at the time of the call, so it has to be called again after a theme change.
void styleNoFileName(QLabel *label) {
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(AppTheme::current().scheme.error.name()));
}

// --- missing-file panel ---

ImportLocalFileMissingPanel::ImportLocalFileMissingPanel(QWidget *parent) : QWidget(parent) {
    // Only the frame is built here: a scroll area with one centred card. The card's contents come
    // from setInfo, which builds them afresh on every call.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("kto_missing_holder"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto *centre = new QHBoxLayout;
    centre->addStretch();
    card_ = importCard(holder);
    card_->setMaximumWidth(640);
    card_->setMinimumWidth(360);
    // The card grows up to 640 pixels and the stretches share what is left: a free width of 1000
    // leaves 180 on either side.
    centre->addWidget(card_, 1);
    centre->addStretch();
    column->addLayout(centre);
    column->addStretch();
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Only the holder: a selector-less rule would reach the card and its button too.
    holder->setStyleSheet(QStringLiteral("QWidget#kto_missing_holder { background: transparent; }"));
    outer->addWidget(scroll);
    // The card gets its empty layout now because setInfo casts and refills it without checking.
    new QVBoxLayout(card_);
    // The colours are baked into pixmaps and style sheets, so a theme change rebuilds the card
    // from the last info. Before the first setInfo there is nothing to rebuild.
    ThemeNotifier::follow(this, [this] {
        if (shown_)
            setInfo(*shown_);
    });
}

void ImportLocalFileMissingPanel::setInfo(const ImportLocalFileMissingInfo &info) {
    // On a theme change `info` refers to shown_ itself, so this must remain a plain assignment;
    // resetting shown_ first would destroy what is read below.
    shown_ = info;
    auto *layout = static_cast<QVBoxLayout *>(card_->layout());
    clearLayout(layout);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    const ColorScheme &s = AppTheme::current().scheme;

    auto *header = new QHBoxLayout;
    auto *glyph = new QLabel;
    glyph->setPixmap(MaterialIcons::pixmap(QStringLiteral("error_outline"), 28, s.error));
    header->addWidget(glyph, 0, Qt::AlignTop);
    auto *title = new QLabel(info.title);
    QFont titleFont = AppTheme::font(TextRole::titleLarge);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(s.error.name()));
    header->addWidget(title, 1);
    layout->addLayout(header);

    rows_.clear();
    const QString path = info.missingPath.trimmed();
    QString base, folder;
    if (!path.isEmpty()) {
        // Replacing one character by another keeps all positions, so the slash found here also
        // cuts the original path. "C:\data\sales.csv" has its last one at 7, giving "sales.csv"
        // and "C:\data" with the backslashes as typed.
        const QString normal = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype slash = normal.lastIndexOf(QLatin1Char('/'));
        base = slash < 0 ? path : path.mid(slash + 1);
        folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    }
    rows_.append({QStringLiteral("File name"), base});
    rows_.append({QStringLiteral("Full path"), path});
    // A bare file name has the folder ".", and a file directly under "/" an empty one; neither
    // tells the user anything, so the row is left out.
    if (!folder.isEmpty() && folder != QLatin1String(".") && folder != path)
        rows_.append({QStringLiteral("Folder"), folder});
    rows_.append(info.details);
    // Applies to the caller's details as well as to the path rows, so an empty path leaves neither
    // of its two rows.
    rows_.removeIf([](const std::pair<QString, QString> &row) { return row.second.isEmpty(); });
    for (const auto &[label, value] : rows_) {
        auto *row = new QVBoxLayout;
        row->setSpacing(2);
        row->addWidget(importSmallLabel(label));
        auto *text = new QLabel(value);
        text->setFont(importMonospaceFont(13));
        // Lets the user select and copy the path.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        row->addWidget(text);
        layout->addLayout(row);
    }

    // The note belongs to this list and is shown only together with it.
    if (!info.expectedFields.isEmpty()) {
        auto *heading = new QLabel(QStringLiteral("Expected fields (%1)").arg(info.expectedFields.size()));
        QFont f = AppTheme::font(TextRole::titleSmall);
        f.setBold(true);
        heading->setFont(f);
        layout->addWidget(heading);
        auto *box = new QScrollArea;
        box->setObjectName(QStringLiteral("kto_expected_fields"));
        box->setWidgetResizable(true);
        box->setMaximumHeight(220);
        box->setStyleSheet(
            QStringLiteral("QScrollArea#kto_expected_fields { border: 1px solid %1; border-radius: 8px; }")
                .arg(s.outlineVariant.name()));
        auto *list = new QWidget;
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(10, 6, 10, 6);
        lines->setSpacing(0);
        for (qsizetype i = 0; i < info.expectedFields.size(); ++i) {
            const ImportExpectedField &field = info.expectedFields.at(i);
            // Dividers go between rows, so the first row has none above it.
            if (i > 0) {
                auto *divider = new QFrame;
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background: %1;").arg(s.outlineVariant.name()));
                lines->addWidget(divider);
            }
            auto *row = new QHBoxLayout;
            row->setContentsMargins(0, 4, 0, 4);
            auto *name = new QLabel(field.name);
            name->setFont(importMonospaceFont(13));
            row->addWidget(name, 1);
            // A field with a blank type is listed as "string".
            row->addWidget(importSmallLabel(field.type.trimmed().isEmpty() ? QStringLiteral("string") : field.type));
            lines->addLayout(row);
        }
        box->setWidget(list);
        // Allows about 28 pixels a row plus 14: 3 fields get 98, while 8 would need 238 and are
        // held at the maximum of 220, beyond which the list scrolls.
        box->setMinimumHeight(std::min(220, int(info.expectedFields.size()) * 28 + 14));
        layout->addWidget(box);
        if (!info.note.trimmed().isEmpty()) {
            auto *note = importSmallLabel(info.note);
            note->setWordWrap(true);
            layout->addWidget(note);
        }
    }

    auto *choose =
        new QPushButton(MaterialIcons::icon(QStringLiteral("folder_open"), s.onPrimary), info.chooseButtonLabel);
    choose->setObjectName(QStringLiteral("kto_choose_another"));
    // The receiver may call setInfo straight from this signal: clearLayout hides the clicked
    // button and deletes it later.
    connect(choose, &QPushButton::clicked, this, &ImportLocalFileMissingPanel::chooseAnotherRequested);
    layout->addWidget(choose, 0, Qt::AlignLeft);
}

// --- split panes ---

ImportSplitPanes::ImportSplitPanes(QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent), left_(left), right_(right) {
    // Both panes become children and are placed by hand in relayout(), without a layout. The
    // handle is created last, so it lies above them.
    left_->setParent(this);
    right_->setParent(this);
    handle_ = new SplitHandle([this](int dx) { dragBy(dx); }, this);
}

// Turns the pixels into a share of the width that the panes divide, which excludes the splitter.
// Keeping a ratio rather than a pixel width lets the division survive a resize.
void ImportSplitPanes::dragBy(int dx) {
    ratio_ = importPaneDraggedRatio(ratio_, dx, width() - kImportPaneSplitterWidth);
    relayout();
}

// Worked out from the width, since the handle's own isVisible() is false as long as the page is
// not shown.
bool ImportSplitPanes::splitterVisible() const { return importPaneGeometry(width(), ratio_).splitter; }

void ImportSplitPanes::resizeEvent(QResizeEvent *) { relayout(); }

void ImportSplitPanes::relayout() {
    const ImportPaneGeometry g = importPaneGeometry(width(), ratio_);
    left_->setGeometry(0, 0, g.leftWidth, height());
    handle_->setVisible(g.splitter);
    handle_->setGeometry(g.leftWidth, 0, g.gap, height());
    const int rightX = g.leftWidth + g.gap;
    // With the splitter, the right pane takes the rest: at width 1000, left 400 and gap 12 it
    // starts at 412 and is 588 wide. Without it, both panes get the same width.
    right_->setGeometry(rightX, 0, g.splitter ? width() - rightX : g.leftWidth, height());
}

// --- preview grid ---

ImportPreviewGrid::ImportPreviewGrid(int headingHeight, QWidget *parent)
    : QWidget(parent), headingHeight_(headingHeight) {
    // Puts the headings in a scroll area of their own above the table, because they are full
    // widgets with controls. That area has no visible scroll bars and follows the table's.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    headingArea_ = new QScrollArea(this);
    headingArea_->setFrameShape(QFrame::NoFrame);
    headingArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headingArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headingArea_->setFixedHeight(headingHeight);
    headingArea_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    headingArea_->viewport()->setAutoFillBackground(false);
    layout->addWidget(headingArea_);
    table_ = new QTableWidget(this);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Makes the scroll bar count pixels, the unit of the heading area. Scrolling by item would
    // hand it column numbers instead.
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->setDefaultSectionSize(30);
    layout->addWidget(table_, 1);
    // The link runs one way: the table leads and the headings follow.
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { headingArea_->horizontalScrollBar()->setValue(value); });
}

// Replaces all columns and rows. Each heading widget is moved into a cell of the new strip and is
// deleted with that strip on a later call. A column without a heading still gets its cell, which
// keeps the following ones in line.
void ImportPreviewGrid::setData(const QList<Column> &columns, const QList<QStringList> &rows) {
    // Remembered because rebuilding the columns can move the scroll position.
    const int scrollX = table_->horizontalScrollBar()->value();
    auto *strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto *stripLayout = new QHBoxLayout(strip);
    // The grid's columns start inside its frame; the headings start as far in.
    const int frame = table_->frameWidth();
    stripLayout->setContentsMargins(frame, 0, 0, 0);
    stripLayout->setSpacing(0);
    int total = frame;
    table_->clear();
    table_->setColumnCount(int(columns.size()));
    table_->setRowCount(int(rows.size()));
    const QColor text = AppTheme::current().scheme.onSurface;
    for (int c = 0; c < columns.size(); ++c) {
        const Column &column = columns.at(c);
        const int width = column.width + 12; // the 12-pixel spacing between columns
        table_->setColumnWidth(c, width);
        // Adds up the headings' width, starting from the frame: with a frame of 1, columns of 120
        // and 80 give 1 + 132 + 92 = 225.
        total += width;
        auto *cell = new QWidget;
        cell->setFixedSize(width, headingHeight_);
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(6, 4, 6, 6);
        // Pushes the heading to the bottom of its cell, next to the grid.
        cellLayout->addStretch();
        if (column.heading) {
            cellLayout->addWidget(column.heading);
            if (column.faded) {
                auto *effect = new QGraphicsOpacityEffect(column.heading);
                effect->setOpacity(0.55);
                column.heading->setGraphicsEffect(effect);
            }
        }
        stripLayout->addWidget(cell);
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList &row = rows.at(r);
            // A row shorter than the column list is padded with empty cells; values beyond the
            // last column are not shown.
            auto *item = new QTableWidgetItem(c < row.size() ? row.at(c) : QString());
            // Cells are cut to one line, so the tooltip carries the whole value.
            item->setToolTip(item->text());
            if (column.faded) {
                QFont f = table_->font();
                f.setStrikeOut(true);
                item->setFont(f);
                item->setForeground(withOpacity(text, 0.45));
            }
            table_->setItem(r, c, item);
        }
    }
    // The table's view is narrower than the heading area by its scroll bar and frame, so the table
    // can scroll further than headings of equal width could. The extra room keeps the headings
    // from stopping short at the right end. With a bar of 14 and a frame of 1, the 225 above
    // become 225 + 16 + 400 = 641.
    const int scrollBarRoom = table_->verticalScrollBar()->sizeHint().width() + 2 * table_->frameWidth();
    stripLayout->addSpacing(scrollBarRoom + 400);
    strip->setFixedSize(total + scrollBarRoom + 400, headingHeight_);
    // The old headings may hold the control whose signal led here: deleted later, never under its feet.
    if (QWidget *old = headingArea_->takeWidget())
        old->deleteLater();
    // setWidget deletes a widget it replaces at once, which is why the old strip had to be taken
    // out first.
    headingArea_->setWidget(strip);
    strip->setAutoFillBackground(false); // setWidget turned it on; the headings sit on the card
    headingStrip_ = strip;
    table_->horizontalScrollBar()->setValue(scrollX);
    // Set by hand because an unchanged table position sends no signal, while the new strip starts
    // at 0. Reading the value back picks up the limit when fewer columns no longer reach scrollX.
    headingArea_->horizontalScrollBar()->setValue(table_->horizontalScrollBar()->value());
}

// --- footer ---

ImportWizardFooter::ImportWizardFooter(bool saveMode, QWidget *parent) : QFrame(parent), saveMode_(saveMode) {
    // The left side holds what is shown during an import, the right side Close and the main
    // button. The buttons only send signals; the page acts on them and reports back through
    // setState.
    setObjectName(QStringLiteral("kto_import_footer"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    ring_ = new ProgressRing(20, 3, AppTheme::current().scheme.primary, 1000, this);
    ring_->setFixedSize(20, 20);
    layout->addWidget(ring_);
    busyLabel_ = new QLabel(this);
    layout->addWidget(busyLabel_);
    cancel_ = new QPushButton(QStringLiteral("Cancel import"), this);
    cancel_->setProperty("outlined", true);
    layout->addWidget(cancel_);
    layout->addStretch();
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setProperty("flat", true);
    layout->addWidget(close_);
    primary_ = new QPushButton(saveMode ? QStringLiteral("Save") : QStringLiteral("Import"), this);
    primary_->setDefault(true);
    layout->addWidget(primary_);
    connect(primary_, &QPushButton::clicked, this, &ImportWizardFooter::primaryClicked);
    connect(close_, &QPushButton::clicked, this, &ImportWizardFooter::closeClicked);
    connect(cancel_, &QPushButton::clicked, this, &ImportWizardFooter::cancelClicked);
    progressTimer_ = new QTimer(this);
    // The progress text is refreshed four times a second while the timer runs.
    progressTimer_->setInterval(250);
    connect(progressTimer_, &QTimer::timeout, this, &ImportWizardFooter::showProgress);
    styleWithTheme(this, [this] {
        const ColorScheme &s = AppTheme::current().scheme;
        setStyleSheet(QStringLiteral("QFrame#kto_import_footer { background: %1; border-top: 1px solid %2; }")
                          .arg(cssColor(s.surface), cssColor(s.outlineVariant)));
        close_->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; background: transparent; }")
                                  .arg(cssColor(withOpacity(s.onSurface, 0.38))));
        ring_->setColor(s.primary);
    });
    // Comes last because it touches every control and the timer created above. The footer starts
    // idle, with its main button disabled.
    setState(false, false);
}

// Only stores the texts; they appear with the next setState. An empty text brings back the default
// for the mode.
void ImportWizardFooter::setPrimaryLabels(const QString &idle, const QString &busy) {
    idleText_ = idle;
    busyText_ = busy;
}

// The one place that sets the controls for idle and busy. Busy disables the main button whatever
// `enabled` says. For an import, setState(true, true) shows "Importing..." on it, disables Close
// and brings up the ring and Cancel; in save mode only the main button changes.
void ImportWizardFooter::setState(bool enabled, bool busy, const QString &busyText) {
    const QString idle = !idleText_.isEmpty() ? idleText_
                         : saveMode_          ? QStringLiteral("Save")
                                              : QStringLiteral("Import");
    const QString working = !busyText_.isEmpty() ? busyText_
                            : saveMode_          ? QStringLiteral("Saving...")
                                                 : QStringLiteral("Importing...");
    primary_->setText(busy ? working : idle);
    primary_->setEnabled(enabled && !busy);
    // An import in progress is stopped with Cancel; leaving the page meanwhile would hide its outcome.
    close_->setEnabled(!busy || saveMode_);
    const bool showProgress = busy && !saveMode_;
    ring_->setVisible(showProgress);
    busyLabel_->setVisible(showProgress);
    // Kept apart from the label, because each timer tick rebuilds the label from this text.
    busyDetail_ = busyText;
    busyLabel_->setText(busyText);
    cancel_->setVisible(showProgress);
    // Both sources are read on this timer's ticks, and progress_ is what lets it start, so set
    // them before the call that turns the footer busy.
    if (showProgress && progress_)
        progressTimer_->start();
    else
        progressTimer_->stop();
}

void ImportWizardFooter::setProgressSource(std::function<std::optional<double>()> progress) {
    progress_ = std::move(progress);
}

void ImportWizardFooter::setStepProgressSource(std::function<std::optional<std::pair<QString, int>>()> progress) {
    stepProgress_ = std::move(progress);
}

// Asks the step source first and falls back to the plain percentage when that has nothing to
// report.
void ImportWizardFooter::showProgress() {
    if (const auto step = stepProgress_ ? stepProgress_() : std::nullopt) {
        // The number is filled into the literal alone, so a percent sign in the step's name is
        // left as it is. Step "Loading" at 40 with the detail "sales.csv" reads "sales.csv ·
        // Loading · 40%".
        const QString shown = step->first + QStringLiteral(" \u00b7 %1%").arg(step->second);
        busyLabel_->setText(busyDetail_.isEmpty() ? shown : busyDetail_ + QStringLiteral(" \u00b7 ") + shown);
        return;
    }
    const std::optional<double> done = progress_ ? progress_() : std::nullopt;
    // With no figure available the label returns to the plain text, so no old percentage stays on
    // show.
    if (!done) {
        busyLabel_->setText(busyDetail_);
        return;
    }
    // The source gives percent, not a fraction, and decimals are dropped: 42.9 shows as "42%
    // read".
    const QString read = QStringLiteral("%1% read").arg(int(*done));
    busyLabel_->setText(busyDetail_.isEmpty() ? read : busyDetail_ + QStringLiteral(" \u00b7 ") + read);
}

} // namespace kto
