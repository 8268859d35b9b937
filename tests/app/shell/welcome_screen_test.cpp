/*
 * Exercises the welcome screen as a user meets it: action tiles and recent rows that report a
 * choice through the selected signal, the split of the recent list, the fades and hover effects,
 * and the frosted backdrop. The fixture keeps the recent list and the project files in temporary
 * folders, and tests fill the list before they build the screen that shows it. Animation tests
 * look at the state just after the start and then wait for the end with time to spare. The last
 * test reads the visible texts for the product's name.
 */
#include "shell/project_dialogs.h"
#include "shell/welcome_screen.h"
#include "support/temp_app_support.h"
#include "modal_helper.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QThread>
#include <QGraphicsOpacityEffect>

using namespace kto;

namespace {

class WelcomeScreenTest : public test::TempAppSupport {
protected:
    QTemporaryDir documents, projects;
    // A new storage for each call, over the same two folders: the code that adds entries and the
    // screen that shows them share the files and no object.
    RecentListStorage storage() const { return RecentListStorage(supportDir.path(), documents.path()); }
    void addProjects(int count) {
        for (int i = 0; i < count; ++i) {
            const QString path = projects.filePath(QString("p%1.kto").arg(i));
            QFile f(path);
            // On failure this leaves only the helper, and the calling test runs on.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            RecentProjectsManager::quindle(storage()).addRecentProject(path, "n");
            QThread::msleep(2); // distinct timestamps
        }
    }
};

TEST_F(WelcomeScreenTest, TilesProduceTheirResults) {
    AppSettings settings;
    settings.aclRaruzazizEnabled = true;
    WelcomeLandingScreen screen(settings, storage());
    std::optional<ModeSelectionResult> last;
    QObject::connect(&screen, &WelcomeLandingScreen::selected, [&](const ModeSelectionResult &r) { last = r; });
    const struct {
        const char *title;
        AppMode mode;
        bool isNew;
    } cases[] = {{"New Korvel Project", AppMode::Quindle, true},
                 {"Open Korvel Project", AppMode::Quindle, false},
                 {"Open Existing ACL Project", AppMode::ACL_Raruzaziz, false}};
    for (const auto &c : cases) {
        auto *tile = screen.findChild<WelcomeActionTile *>(c.title);
        ASSERT_TRUE(tile) << c.title;
        // Emitted by hand, which tests the wiring from tile to screen without a mouse.
        // Neighbouring cases differ in mode or in isNew, so a result left over from the previous
        // tile would fail the comparison.
        emit tile->clicked();
        ASSERT_TRUE(last) << c.title;
        const ModeSelectionResult result = *last;
        EXPECT_EQ(result.mode, c.mode) << c.title;
        EXPECT_EQ(result.isNewProject, c.isNew) << c.title;
        // A tile chooses only what to do; the path is filled in when a recent row is clicked.
        EXPECT_FALSE(result.path) << c.title;
    }
}

TEST_F(WelcomeScreenTest, RecentEntriesSplitIntoTwoColumnsNewestFirst) {
    for (const auto &[count, left, right] : std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {1, 1, 0}, {5, 3, 2}}) {
        // Each round starts from an empty list, or the rows of the round before would be counted
        // too. In the first round there may be no file, and remove() then just returns false.
        QFile::remove(supportFile(RecentListStorage::quindleListFile()));
        addProjects(count);
        WelcomeLandingScreen screen(AppSettings(), storage());
        const auto columns = screen.recentColumns();
        EXPECT_EQ(columns[0].size(), left) << count;
        EXPECT_EQ(columns[1].size(), right) << count;
        if (count == 5) {
            // The entries were added under the name "n", yet the name shown is that of the file.
            // Five entries run p4, p3, p2 on the left and p1, p0 on the right. Dealing them out in
            // turn would put p1 at the lower right, so this pair of checks also fixes the way the
            // list is cut.
            EXPECT_EQ(columns[0][0]->entry().name, "p4");
            EXPECT_EQ(columns[1][1]->entry().name, "p0");
        }
        EXPECT_EQ(screen.findChild<QWidget *>("recentLeft") != nullptr, count > 0) << "no caption without entries";
    }
}

TEST_F(WelcomeScreenTest, ARecentRowOpensWhereverItIsClicked) {
    addProjects(1);
    WelcomeLandingScreen screen(AppSettings(), storage());
    // Size and show give the labels their real places; the click points below are taken from their
    // rectangles.
    screen.resize(1000, 700);
    screen.show();
    std::optional<ModeSelectionResult> last;
    QObject::connect(&screen, &WelcomeLandingScreen::selected, [&](const ModeSelectionResult &r) { last = r; });
    WelcomeRecentProjectRow *row = screen.recentColumns()[0].at(0);
    // The click lands on the label under the pointer and travels up to the row as in a real click.
    for (QLabel *label : row->findChildren<QLabel *>()) {
        // Cleared for each label, so every one of them has to open the project by itself.
        last.reset();
        const QPointF at = label->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        // In a release event the list of held buttons no longer contains the one let go, hence the
        // empty set where the press has the left button.
        QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, {}, {});
        QApplication::sendEvent(label, &press);
        QApplication::sendEvent(label, &release);
        ASSERT_TRUE(last) << label->text().toStdString();
        EXPECT_EQ(last->path, projects.filePath("p0.kto"));
    }
}

TEST_F(WelcomeScreenTest, CardWidthFollowsTheSpaceInsideTheMargins) {
    // The limit is inclusive: 760 is still used in full, while one pixel more gives the fixed 720,
    // so the card becomes narrower as the space passes that point.
    EXPECT_EQ(WelcomeLandingScreen::cardWidthFor(761), 720);
    EXPECT_EQ(WelcomeLandingScreen::cardWidthFor(760), 760);
    EXPECT_EQ(WelcomeLandingScreen::cardWidthFor(500), 500);
}

TEST_F(WelcomeScreenTest, TheScreenFadesInAndLeavesAFadingPictureWhenItGoes) {
    QWidget host;
    host.resize(900, 700);
    // On the heap because the test deletes it halfway. Should an assertion leave earlier, the host
    // deletes it as its child.
    auto *screen = new WelcomeLandingScreen(AppSettings(), storage(), &host);
    screen->resize(host.size());
    host.show();
    QApplication::processEvents();
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(screen->graphicsEffect());
    ASSERT_TRUE(opacity) << "no fade when the page opens";
    EXPECT_LT(opacity->opacity(), 1.0);
    // The effect is taken off once the fade is over, so its absence marks the end. The extra 2000
    // ms is room for a slow machine.
    EXPECT_TRUE(
        test::waitFor([&] { return screen->graphicsEffect() == nullptr; }, WelcomeLandingScreen::kFadeInMs + 2000));

    screen->fadeOut();
    delete screen; // the root view drops the screen at once; its picture fades on its own
    // The picture is a child of the host and not of the screen, which is why it outlives the
    // delete above.
    auto *ghost = host.findChild<QWidget *>("welcomeFadeOut");
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isVisible());
    // Clicks must pass through the picture to whatever lies beneath it while it fades.
    EXPECT_TRUE(ghost->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The picture may be deleted when its fade ends. QPointer then turns null, where a plain
    // pointer would dangle inside the wait.
    const QPointer<QWidget> fading(ghost);
    EXPECT_TRUE(
        test::waitFor([&] { return !fading || !fading->isVisible(); }, WelcomeLandingScreen::kFadeOutMs + 2000));
}

TEST_F(WelcomeScreenTest, ATileEasesIntoItsHoverLookAndBack) {
    WelcomeLandingScreen screen(AppSettings(), storage());
    screen.resize(1000, 700);
    screen.show();
    for (const char *title : {"New Korvel Project", "Open Korvel Project"}) {
        auto *tile = screen.findChild<WelcomeActionTile *>(title);
        ASSERT_TRUE(tile) << title;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tile->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(tile, &enter);
        EXPECT_LT(tile->hoverProgress(), 1.0) << title << ": the hover look jumps in";
        // Compared exactly: the easing has to land on 1.0 itself and on 0.0 on the way back, not
        // merely close to them.
        EXPECT_TRUE(test::waitFor([&] { return tile->hoverProgress() == 1.0; }, WelcomeActionTile::kHoverMs + 2000))
            << title;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(tile, &leave);
        EXPECT_GT(tile->hoverProgress(), 0.0) << title;
        EXPECT_TRUE(test::waitFor([&] { return tile->hoverProgress() == 0.0; }, WelcomeActionTile::kHoverMs + 2000))
            << title;
    }
}

// How much neighbouring pixels differ: sharp lines and dots score high, a blur low.
double roughness(const QImage &image) {
    double sum = 0;
    // Each pixel is compared with its left neighbour, so x starts at 1 and only differences along
    // a row count: grey values 0, 10, 0 add 20. Dividing by the pixel count gives a mean that does
    // not grow with the image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 1; x < image.width(); ++x)
            sum += std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(x - 1, y)));
    return sum / (image.width() * image.height());
}

TEST_F(WelcomeScreenTest, TheCardsGlassIsABlurOfTheBackdrop) {
    const QImage sharp = WelcomeLandingScreen::paintBackdrop(QSize(800, 600));
    const QImage frosted = WelcomeLandingScreen::frost(sharp);
    // Brought to the size of the sharp image, so that both are measured on the same pixel grid.
    const QImage sameScale = frosted.scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The yardstick: the same trip down to the frosted size and back, but without a blur. Scaling
    // alone softens an image, so the frosted one must be at least 30 percent smoother than this to
    // count as blurred.
    const QImage plainScale = sharp.scaled(frosted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .scaled(sharp.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(roughness(sameScale), roughness(plainScale) * 0.7) << "no more than a resize";
    // the same backdrop, only softer: its mean brightness stays
    const auto mean = [](const QImage &image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qGray(image.pixel(x, y));
        return sum / (image.width() * image.height());
    };
    // Two steps of the 0 to 255 grey scale are allowed for rounding in the blur and the scaling.
    EXPECT_NEAR(mean(sameScale), mean(sharp), 2.0);
}

} // namespace

// The welcome screen and the new project's dialog call the product by its one name.
TEST_F(WelcomeScreenTest, TheProductHasOneName) {
    AppSettings settings;
    settings.aclRaruzazizEnabled = true;
    WelcomeLandingScreen screen(settings, storage());
    CreateQuindleProjectDialog create;
    // The casts give both pointers one type, without which the braced list has no common element
    // type. Only window titles and labels are read below, so a name on a button or in painted text
    // is not covered.
    for (QWidget *shown : {static_cast<QWidget *>(&screen), static_cast<QWidget *>(&create)}) {
        QStringList texts{shown->windowTitle()};
        for (QLabel *label : shown->findChildren<QLabel *>())
            texts << label->text();
        const QString all = texts.join('\n');
        EXPECT_FALSE(all.contains("quindle", Qt::CaseInsensitive)) << all.toStdString();
        EXPECT_TRUE(all.contains("Korvel")) << all.toStdString();
    }
}
