// The window's regions, the overlay placement, the timeline's click rule and
// the two view toggles.

#include "app/overlays.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "engine/video_surface.h"
#include "tests/app/window_fixture.h"
#include "view/audio_meter.h"
#include "view/compliance_bar.h"
#include "view/safe_areas.h"
#include "view/style.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

namespace ormel::test {
namespace {

// --- placement ----------------------------------------------------------------

const QSize METER(112, 221);
const QSize BADGE(452, 31);

struct PlacementCase {
    const char* name;
    QSize area;
    std::optional<double> aspect;
    bool meter_hidden;
    bool badge_shown;
    QRect picture;
    QPoint meter;
    std::optional<QPoint> badge;
    QRect editor;
};

TEST(PlaceOverlays, FollowsThePictureAndAvoidsCollisions) {
    const PlacementCase cases[] = {
        {"16:9 wide area",
         {1200, 620},
         16.0 / 9,
         false,
         true,
         {49, 0, 1102, 620},
         {1025, 14},
         QPoint(63, 14),
         {205, 446, 790, 160}},
        {"letterboxed",
         {1200, 900},
         2.39,
         false,
         true,
         {0, 199, 1200, 502},
         {1074, 213},
         QPoint(14, 213),
         {205, 726, 790, 160}},
        {"9:16, meter moved right",
         {800, 500},
         9.0 / 16,
         false,
         true,
         {259, 0, 281, 500},
         {674, 14},
         QPoint(14, 14),
         {14, 326, 772, 160}},
        {"9:16, meter moved down",
         {584, 500},
         9.0 / 16,
         false,
         true,
         {151, 0, 281, 500},
         {458, 52},
         QPoint(14, 14),
         {14, 326, 556, 160}},
        {"9:16, meter hidden",
         {584, 500},
         9.0 / 16,
         true,
         true,
         {151, 0, 281, 500},
         {306, 14},
         QPoint(118, 14),
         {14, 326, 556, 160}},
        {"9:16 wide, meter hidden",
         {800, 500},
         9.0 / 16,
         true,
         true,
         {259, 0, 281, 500},
         {414, 14},
         QPoint(273, 14),
         {14, 326, 772, 160}},
        // 603 × 1.5 = 904.5, rounded half to even.
        {"aspect 1.5",
         {905, 603},
         1.5,
         false,
         false,
         {0, 0, 904, 603},
         {778, 14},
         std::nullopt,
         {57, 429, 790, 160}},
        {"no aspect",
         {1200, 620},
         std::nullopt,
         false,
         true,
         {0, 0, 1200, 620},
         {1074, 14},
         QPoint(14, 14),
         {205, 446, 790, 160}},
        {"aspect zero",
         {1200, 620},
         0.0,
         false,
         false,
         {0, 0, 1200, 620},
         {1074, 14},
         std::nullopt,
         {205, 446, 790, 160}},
        {"meter never closer than 14 to the left",
         {100, 300},
         std::nullopt,
         false,
         false,
         {0, 0, 100, 300},
         {14, 14},
         std::nullopt,
         {14, 126, 72, 160}},
        {"badge never closer than 14 to the left",
         {300, 300},
         std::nullopt,
         true,
         true,
         {0, 0, 300, 300},
         {174, 14},
         QPoint(14, 14),
         {14, 126, 272, 160}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlayPlacement placement =
            place_overlays(c.area, c.aspect, METER, c.meter_hidden,
                           c.badge_shown ? std::optional<QSize>(BADGE) : std::nullopt);
        EXPECT_EQ(placement.picture, c.picture);
        EXPECT_EQ(placement.meter, QRect(c.meter, METER));
        EXPECT_EQ(placement.badge.has_value(), c.badge.has_value());
        if (placement.badge && c.badge) {
            EXPECT_EQ(*placement.badge, QRect(*c.badge, BADGE));
        }
        EXPECT_EQ(placement.editor, c.editor);
    }
}

// --- timeline ---------------------------------------------------------------

TEST(TimelineValueAt, HandleCentreGoesToThePress) {
    struct Case {
        double x;
        int groove_left;
        bool upside_down;
        int value;
    };
    const Case cases[] = {
        {300, 0, false, 50000},   {6, 0, false, 0},        {0, 0, false, 0},
        {-40, 0, false, 0},       {594, 0, false, 100000}, {600, 0, false, 100000},
        {5000, 0, false, 100000}, {150, 0, false, 24490}, // 144 of 588, rounded
        {300.5, 0, false, 50000},                         // the press rounds half to even: 300
        {301.5, 0, false, 50340},                         // 302
        {310, 10, false, 50000},                          // a groove that starts further right
        {6, 0, true, 100000},     {594, 0, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeline_value_at(0, TIMELINE_STEPS, c.x, QRect(c.groove_left, 0, 600, 20), 12,
                                    c.upside_down),
                  c.value)
            << "x " << c.x;
    }
    // A groove narrower than the handle still gives a span of 1.
    EXPECT_EQ(timeline_value_at(0, 10, 20, QRect(0, 0, 8, 20), 12, false), 10);
}

// The slider with its style option in reach.
class ProbedTimeline : public Timeline {
public:
    using Timeline::initStyleOption;
    using Timeline::Timeline;
};

class TimelineWidget : public ::testing::Test {
protected:
    TimelineWidget() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
        slider.setRange(0, TIMELINE_STEPS);
        slider.resize(620, 30);
        slider.show();
        QStyleOptionSlider option;
        slider.initStyleOption(&option);
        handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                                &slider);
        groove = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove,
                                                &slider);
    }
    ~TimelineWidget() override { qApp->setStyleSheet({}); }

    ProbedTimeline slider{Qt::Horizontal};
    QRect handle;
    QRect groove;
};

TEST_F(TimelineWidget, PressOnTheGrooveJumpsThere) {
    EXPECT_EQ(handle.width(), 12) << "the theme's handle";
    QSignalSpy changes(&slider, &QSlider::valueChanged);
    const QPoint press(groove.left() + groove.width() / 2 + 40, groove.center().y());
    QTest::mousePress(&slider, Qt::LeftButton, {}, press);
    const int expected =
        timeline_value_at(0, TIMELINE_STEPS, press.x(), groove, handle.width(), false);
    EXPECT_GT(expected, 50000);
    EXPECT_EQ(slider.value(), expected);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(slider.isSliderDown()) << "no drag starts";
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, press);
    EXPECT_EQ(slider.value(), expected);
}

TEST_F(TimelineWidget, PressOnTheHandleStartsADrag) {
    QTest::mousePress(&slider, Qt::LeftButton, {}, handle.center());
    EXPECT_TRUE(slider.isSliderDown());
    EXPECT_EQ(slider.value(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, handle.center());
    EXPECT_FALSE(slider.isSliderDown());
}

TEST_F(TimelineWidget, OtherButtonsAreTheSlidersOwn) {
    QTest::mousePress(&slider, Qt::RightButton, {},
                      QPoint(groove.right() - 20, groove.center().y()));
    EXPECT_EQ(slider.value(), 0);
    EXPECT_FALSE(slider.isSliderDown());
}

// --- builders ---------------------------------------------------------------

TEST(Builders, LabelIsPlainAndButtonPassesItsState) {
    std::unique_ptr<QLabel> hint(label(QStringLiteral("<b>x</b>")));
    EXPECT_EQ(hint->objectName(), QStringLiteral("hint"));
    EXPECT_EQ(hint->textFormat(), Qt::PlainText);
    std::unique_ptr<QLabel> named(label(QStringLiteral("t"), QStringLiteral("clock")));
    EXPECT_EQ(named->objectName(), QStringLiteral("clock"));

    std::vector<bool> calls;
    std::unique_ptr<QPushButton> plain(
        button(QStringLiteral("a"), [&](bool on) { calls.push_back(on); }));
    EXPECT_EQ(plain->objectName(), QString());
    EXPECT_EQ(plain->toolTip(), QString());
    EXPECT_FALSE(plain->isCheckable());
    plain->click();
    std::unique_ptr<QPushButton> toggle(button(
        QStringLiteral("b"), [&](bool on) { calls.push_back(on); }, QStringLiteral("n"),
        QStringLiteral("F1"), true));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->objectName(), QStringLiteral("n"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("F1"));
    toggle->click();
    EXPECT_EQ(calls, (std::vector<bool>{false, false}));
    toggle->click();
    EXPECT_EQ(calls.back(), true);
}

// --- the window's regions ---------------------------------------------------

using Layout = WindowTest;

QBoxLayout* box_of(QWidget* widget) {
    return qobject_cast<QBoxLayout*>(widget->layout());
}

void expect_box(QBoxLayout* layout, QMargins margins, int spacing) {
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), margins);
    if (spacing >= 0) {
        EXPECT_EQ(layout->spacing(), spacing);
    }
}

struct ButtonSpec {
    QPushButton* widget;
    const char* text;
    const char* name;
    const char* tooltip;
    std::optional<bool> checked; // checkable, in that state
};

void expect_buttons(const std::vector<ButtonSpec>& specs) {
    for (const ButtonSpec& spec : specs) {
        SCOPED_TRACE(spec.text);
        ASSERT_NE(spec.widget, nullptr);
        EXPECT_EQ(spec.widget->text(), QString::fromUtf8(spec.text));
        EXPECT_EQ(spec.widget->objectName(), QString::fromUtf8(spec.name));
        EXPECT_EQ(spec.widget->toolTip(), QString::fromUtf8(spec.tooltip));
        EXPECT_EQ(spec.widget->isCheckable(), spec.checked.has_value());
        if (spec.checked) {
            EXPECT_EQ(spec.widget->isChecked(), *spec.checked);
        }
        // Keys belong to the window's filter, never to shortcuts on buttons.
        EXPECT_TRUE(spec.widget->shortcut().isEmpty());
    }
}

// --- the window on the screen -------------------------------------------------

struct FitCase {
    const char* name;
    std::optional<QPoint> placed;
    QRect available;
    QMargins frame;
    QRect window; // the window's own area, its frame around it
};

class WindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFit, KeepsItsSizeWhereItFitsOtherwiseFitsTheArea) {
    const FitCase& c = GetParam();
    EXPECT_EQ(fit_window(c.placed, {1200, 755}, {870, 550}, c.available, c.frame), c.window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowFit,
    ::testing::Values(
        FitCase{"desk_screen_centred", std::nullopt, {0, 0, 1920, 1050}, {}, {360, 147, 1200, 755}},
        FitCase{"desk_screen_framed_stays_put",
                QPoint(100, 80),
                {0, 0, 1920, 1050},
                {1, 30, 1, 1},
                {100, 80, 1200, 755}},
        // A laptop above a 40-pixel taskbar, with a title bar of 30.
        FitCase{
            "laptop_framed", std::nullopt, {0, 0, 1366, 728}, {1, 30, 1, 1}, {83, 30, 1200, 697}},
        FitCase{"laptop_placed_low_moves_up",
                QPoint(20, 300),
                {0, 0, 1366, 728},
                {},
                {20, 0, 1200, 728}},
        FitCase{"second_screen_right_edge",
                QPoint(3000, 10),
                {1920, 0, 1366, 768},
                {},
                {2086, 10, 1200, 755}},
        FitCase{"small_screen", std::nullopt, {0, 0, 1024, 600}, {}, {0, 0, 1024, 600}},
        FitCase{"below_the_minimum_keeps_top_left_in",
                QPoint(-50, -40),
                {0, 0, 800, 500},
                {},
                {0, 0, 870, 550}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// The real window shown on each screen of the run (see the tests' main): its
// frame lies within the screen's available area, at 1200 × 755 where it fits.
class WindowOnScreen : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowOnScreen, OpensWithinTheScreen) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (GetParam() >= screens.size()) {
        GTEST_SKIP() << "the platform has no screen " << GetParam();
    }
    QScreen* screen = screens.at(GetParam());
    const QRect available = screen->availableGeometry();
    // Opened on that screen, at its top left.
    window->setScreen(screen);
    window->move(available.topLeft());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize expected =
        QSize(1200, 755).boundedTo(available.size() - frame).expandedTo(window->minimumSize());
    EXPECT_EQ(window->size(), expected);
    if (available.width() >= 870 && available.height() >= 550) {
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y();
    } else {
        EXPECT_EQ(window->frameGeometry().topLeft(), available.topLeft());
    }
    // The controls and the status line lie within the window.
    EXPECT_TRUE(window->rect().contains(
        QRect(ui.status()->mapTo(window.get(), QPoint()), ui.status()->size())));
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen, ::testing::Range(0, 4));

TEST_F(Layout, WindowAndColumn) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ORMEL Vidéo Notes"));
    EXPECT_EQ(window->size(), QSize(1200, 755));
    EXPECT_EQ(window->minimumSize(), QSize(870, 550));
    EXPECT_FALSE(window->isVisible()) << "built hidden";
    EXPECT_TRUE(window->acceptDrops());
    EXPECT_EQ(window->parentWidget(), nullptr);

    QBoxLayout* column = box_of(window->centralWidget());
    expect_box(column, {0, 0, 0, 0}, 0);
    ASSERT_EQ(column->count(), 3);
    EXPECT_EQ(column->itemAt(0)->widget()->objectName(), QStringLiteral("header"));
    auto* body = qobject_cast<QBoxLayout*>(column->itemAt(1)->layout());
    expect_box(body, {0, 0, 0, 0}, 0);
    EXPECT_EQ(column->stretch(1), 1);
    EXPECT_EQ(column->itemAt(2)->widget()->objectName(), QStringLiteral("controls"));
    ASSERT_EQ(body->count(), 2);
    EXPECT_EQ(body->itemAt(0)->widget(), ui.video());
    EXPECT_EQ(body->stretch(0), 1);
    EXPECT_EQ(body->itemAt(1)->widget(), ui.sidebar());
    EXPECT_EQ(ui.video()->minimumSize(), QSize(280, 280));

    // Overlays: children of the video area, in no layout, each above the one
    // before; the safe areas under all, hidden until asked for.
    std::vector<QWidget*> overlays;
    for (QObject* child : ui.video()->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget != nullptr) {
            overlays.push_back(widget);
        }
    }
    EXPECT_EQ(overlays,
              (std::vector<QWidget*>{ui.safe_areas(), ui.meter(), ui.compliance(), ui.editor()}));
    EXPECT_TRUE(ui.safe_areas()->isHidden());
    EXPECT_FALSE(ui.meter()->isHidden());
    EXPECT_TRUE(ui.compliance()->isHidden());
    EXPECT_TRUE(ui.editor()->isHidden());
    EXPECT_TRUE(ui.sidebar()->isHidden());
    EXPECT_EQ(ui.meter()->size(), QSize(112, 221));

    EXPECT_EQ(ui.timer()->parent(), &ui.session());
    EXPECT_EQ(ui.session().parent(), window.get());
    EXPECT_EQ(ui.timer()->interval(), 12);
    EXPECT_EQ(ui.timer()->timerType(), Qt::PreciseTimer);
}

TEST_F(Layout, Header) {
    QWidget* header = box_of(window->centralWidget())->itemAt(0)->widget();
    QBoxLayout* row = box_of(header);
    expect_box(row, {18, 11, 18, 11}, 9);
    ASSERT_EQ(row->count(), 8);
    auto* brand = qobject_cast<QLabel*>(row->itemAt(0)->widget());
    auto* title = qobject_cast<QLabel*>(row->itemAt(1)->widget());
    ASSERT_NE(brand, nullptr);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(brand->text(), QStringLiteral("ORMEL"));
    EXPECT_EQ(brand->objectName(), QStringLiteral("brand"));
    EXPECT_EQ(title->text(), QStringLiteral("Vidéo Notes"));
    EXPECT_EQ(title->objectName(), QStringLiteral("title"));
    ASSERT_NE(row->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(2)->spacerItem()->sizeHint().width(), 12);
    EXPECT_EQ(row->itemAt(3)->widget(), ui.filename());
    EXPECT_EQ(row->stretch(3), 1);
    EXPECT_EQ(ui.filename()->text(), QStringLiteral("Aucune vidéo ouverte"));
    EXPECT_EQ(ui.filename()->objectName(), QStringLiteral("hint"));
    EXPECT_EQ(ui.filename()->toolTip(), QString());
    EXPECT_EQ(ui.filename()->minimumWidth(), 0);
    EXPECT_EQ(ui.filename()->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(ui.filename()->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(row->itemAt(4)->widget(), ui.open_button());
    EXPECT_EQ(row->itemAt(5)->widget(), ui.notes_button());
    EXPECT_EQ(row->itemAt(6)->widget(), ui.meter_button());
    EXPECT_EQ(row->itemAt(7)->widget(), ui.full_button());
    expect_buttons({
        {ui.open_button(), "Ouvrir…", "", "Ctrl+O", std::nullopt},
        {ui.notes_button(), "Notes", "", "", false},
        {ui.meter_button(), "Audio", "", "Afficher ou masquer le vumètre", true},
        {ui.full_button(), "Plein écran", "", "F11", std::nullopt},
    });
}

TEST_F(Layout, LongNamesAreCutInTheMiddleAndWholeInTheTooltip) {
    const std::string name =
        "spot_ete_marque_regionale_campagne_nationale_tele_et_cinema_format_30s_sous_titre_"
        "sourds_et_malentendants_audiodescription_mixage_final_version_longue_v3_2026.mp4";
    const QString whole = QString::fromStdString(name);
    const QString path = media(name);
    open_ready("property duration 125.4\nproperty container-fps 25\nproperty time-pos 0\n"
               "property pause yes\n",
               path);
    ui.status()->set_text(QStringLiteral("Note enregistrée · ") + whole);
    window->show();
    struct Case {
        int width;
        bool cut;
    };
    // Cut at a laptop's width, whole again once widened: cut anew at each resize.
    for (const Case c : {Case{700, true}, Case{3000, false}, Case{640, true}}) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 755);
        QApplication::sendPostedEvents();
        for (ElidedLabel* label : {ui.filename(), ui.status()}) {
            SCOPED_TRACE(label->text().toStdString());
            const QString shown = label->shown_text();
            EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
            EXPECT_TRUE(label->text().endsWith(whole));
            if (c.cut) {
                // The start and the version both still tell, around one ellipsis.
                EXPECT_EQ(shown.count(QStringLiteral("…")), 1);
                EXPECT_TRUE(shown.endsWith(QStringLiteral("_v3_2026.mp4")));
                EXPECT_TRUE(shown.startsWith(label->text().left(8)));
                EXPECT_TRUE(label->toolTip().contains(whole));
            } else {
                EXPECT_EQ(shown, label->text());
            }
        }
        EXPECT_EQ(ui.filename()->text(), whole);
        EXPECT_EQ(ui.filename()->toolTip(), path);
        EXPECT_EQ(ui.status()->toolTip().isEmpty(), !c.cut);
    }
}

TEST_F(Layout, ControlBar) {
    QWidget* controls = box_of(window->centralWidget())->itemAt(2)->widget();
    QBoxLayout* column = box_of(controls);
    expect_box(column, {18, 8, 18, 10}, 5);
    ASSERT_EQ(column->count(), 3);

    auto* timeline = qobject_cast<QBoxLayout*>(column->itemAt(0)->layout());
    ASSERT_NE(timeline, nullptr);
    // The clock, which timecode it shows (hidden without a file's own), the
    // go-to field (hidden until Ctrl+G), the timeline and the total.
    ASSERT_EQ(timeline->count(), 5);
    EXPECT_EQ(timeline->itemAt(0)->widget(), ui.clock());
    EXPECT_EQ(timeline->itemAt(1)->widget(), ui.clock_mode());
    EXPECT_TRUE(ui.clock_mode()->isHidden());
    EXPECT_EQ(ui.clock_mode()->objectName(), QStringLiteral("clockMode"));
    EXPECT_EQ(timeline->itemAt(2)->widget(), ui.transport().go_to_field());
    EXPECT_TRUE(ui.transport().go_to_field()->isHidden());
    EXPECT_EQ(ui.transport().go_to_field()->objectName(), QStringLiteral("goTo"));
    EXPECT_EQ(ui.transport().go_to_field()->accessibleName(), QStringLiteral("Aller au timecode"));
    EXPECT_EQ(timeline->itemAt(3)->widget(), ui.transport().slider());
    EXPECT_EQ(timeline->stretch(3), 1);
    EXPECT_EQ(timeline->itemAt(4)->widget(), ui.total());
    EXPECT_EQ(ui.clock()->text(), QStringLiteral("00:00:00:--"));
    EXPECT_EQ(ui.clock()->objectName(), QStringLiteral("clock"));
    // Tooltips name the keys.
    EXPECT_EQ(ui.clock()->toolTip(), QStringLiteral("Ctrl+G : aller à un timecode"));
    EXPECT_EQ(ui.transport().slider()->toolTip(),
              QStringLiteral("Maj+↓ : note suivante · Maj+↑ : note précédente · Origine : début · "
                             "Fin : dernière image\nAlt+I : début de boucle · Alt+O : fin de "
                             "boucle · Alt+L : sans boucle\nCtrl+Maj+↓ : constat suivant · "
                             "Ctrl+Maj+↑ : constat précédent"));
    EXPECT_EQ(ui.notes().list()->toolTip(),
              QStringLiteral("Clic ou Entrée : aller à la note · Maj+↓ / Maj+↑ : note suivante / "
                             "précédente"));
    EXPECT_EQ(ui.total()->text(), QStringLiteral("--:--:--"));
    EXPECT_EQ(ui.total()->objectName(), QStringLiteral("total"));
    EXPECT_EQ(ui.total()->accessibleName(), QStringLiteral("Durée totale"));
    EXPECT_EQ(ui.transport().slider()->orientation(), Qt::Horizontal);
    EXPECT_EQ(ui.transport().slider()->minimum(), 0);
    EXPECT_EQ(ui.transport().slider()->maximum(), 100000);
    EXPECT_EQ(ui.transport().slider()->accessibleName(), QStringLiteral("Position dans la vidéo"));
    EXPECT_EQ(ui.transport().slider()->objectName(), QString());

    auto* transport = qobject_cast<QBoxLayout*>(column->itemAt(1)->layout());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->spacing(), 7);
    ASSERT_EQ(transport->count(), 15);
    EXPECT_EQ(transport->itemAt(0)->widget(), ui.play());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(transport->itemAt(1 + i)->widget(), ui.navigation()[i]);
    }
    ASSERT_NE(transport->itemAt(5)->spacerItem(), nullptr);
    EXPECT_TRUE(transport->itemAt(5)->expandingDirections() & Qt::Horizontal)
        << "the stretch between navigation and speeds";
    const QList<QAbstractButton*> speeds = ui.speed_group()->buttons();
    ASSERT_EQ(speeds.size(), 6);
    EXPECT_TRUE(ui.speed_group()->exclusive());
    EXPECT_EQ(ui.speed_group()->parent(), &ui.transport());
    EXPECT_EQ(ui.transport().window(), window.get());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(transport->itemAt(6 + i)->widget(), speeds[i]);
    }
    ASSERT_NE(transport->itemAt(12)->spacerItem(), nullptr);
    EXPECT_EQ(transport->itemAt(12)->spacerItem()->sizeHint().width(), 6);
    EXPECT_EQ(transport->itemAt(13)->widget(), ui.new_button());
    EXPECT_EQ(transport->itemAt(14)->widget(), ui.safe_areas_button());
    EXPECT_EQ(ui.play()->minimumWidth(), 160);
    const auto speed = [&](int i) {
        return qobject_cast<QPushButton*>(speeds[i]);
    };
    const char* const SPEED_TIP = "Vitesse de lecture · Ctrl+↓ : plus lent · Ctrl+↑ : plus rapide";
    expect_buttons({
        {ui.play(), "▶  Lecture", "play", "Espace", std::nullopt},
        {ui.navigation()[0], "−5 s", "", "Flèche gauche", std::nullopt},
        {ui.navigation()[1], "+5 s", "", "Flèche droite", std::nullopt},
        {ui.navigation()[2], "‹ Image", "", "Ctrl+←", std::nullopt},
        {ui.navigation()[3], "Image ›", "", "Ctrl+→", std::nullopt},
        {speed(0), "0,25×", "", SPEED_TIP, false},
        {speed(1), "0,5×", "", SPEED_TIP, false},
        {speed(2), "1×", "", SPEED_TIP, true},
        {speed(3), "1,5×", "", SPEED_TIP, false},
        {speed(4), "2×", "", SPEED_TIP, false},
        {speed(5), "5×", "", SPEED_TIP, false},
        {ui.new_button(), "+ Note", "", "Commencez à taper ou appuyez sur Ctrl+N", std::nullopt},
        {ui.safe_areas_button(), "Zones", "", "Zones de sécurité (Ctrl+Maj+S)", false},
    });

    EXPECT_EQ(column->itemAt(2)->widget(), ui.status());
    EXPECT_EQ(ui.status()->text(),
              QStringLiteral("Ctrl+O pour ouvrir un fichier · Glissez une vidéo dans la fenêtre"));
    EXPECT_EQ(ui.status()->objectName(), QStringLiteral("hint"));
}

TEST_F(Layout, NotesPanel) {
    EXPECT_EQ(ui.sidebar()->objectName(), QStringLiteral("sidebar"));
    EXPECT_EQ(ui.sidebar()->minimumWidth(), 286);
    EXPECT_EQ(ui.sidebar()->maximumWidth(), 286);
    QBoxLayout* column = box_of(ui.sidebar());
    expect_box(column, {12, 14, 12, 12}, -1);
    ASSERT_EQ(column->count(), 6);
    auto* title = qobject_cast<QLabel*>(column->itemAt(0)->widget());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Journal des notes"));
    EXPECT_EQ(title->objectName(), QStringLiteral("panelTitle"));
    EXPECT_EQ(column->itemAt(1)->widget(), ui.note_count());
    EXPECT_EQ(ui.note_count()->text(), QStringLiteral("Aucune note"));
    EXPECT_EQ(ui.note_count()->objectName(), QStringLiteral("hint"));
    EXPECT_EQ(column->itemAt(2)->widget(), ui.notes().list());
    EXPECT_EQ(column->stretch(2), 3);
    EXPECT_EQ(ui.notes().list()->accessibleName(), QStringLiteral("Journal des notes"));
    EXPECT_EQ(column->itemAt(3)->widget(), ui.notes().preview());
    EXPECT_EQ(column->stretch(3), 2);
    EXPECT_TRUE(ui.notes().preview()->isReadOnly());
    EXPECT_EQ(ui.notes().preview()->placeholderText(),
              QStringLiteral("Sélectionnez une note pour la lire."));
    auto* actions = qobject_cast<QBoxLayout*>(column->itemAt(4)->layout());
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->count(), 2);
    EXPECT_EQ(actions->itemAt(0)->widget(), ui.edit_button());
    EXPECT_EQ(actions->itemAt(1)->widget(), ui.delete_button());
    expect_buttons({
        {ui.edit_button(), "Modifier la note", "", "", std::nullopt},
        {ui.delete_button(), "Supprimer la note", "deleteNote", "", std::nullopt},
    });
    // Under the actions, for the whole journal.
    EXPECT_EQ(column->itemAt(5)->widget(), ui.export_button());
    expect_buttons({
        {ui.export_button(), "Exporter…", "", "Tableau, EDL, sous-titres ou rapport PDF · Ctrl+E",
         std::nullopt},
    });
}

TEST_F(Layout, NoteEditor) {
    EXPECT_EQ(ui.editor()->parentWidget(), ui.video());
    EXPECT_EQ(ui.editor()->objectName(), QStringLiteral("editor"));
    QBoxLayout* column = box_of(ui.editor());
    expect_box(column, {13, 10, 13, 10}, 6);
    ASSERT_EQ(column->count(), 3);
    auto* top = qobject_cast<QBoxLayout*>(column->itemAt(0)->layout());
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->count(), 4);
    EXPECT_EQ(top->itemAt(0)->widget(), ui.editor_title());
    ASSERT_NE(top->itemAt(1)->spacerItem(), nullptr);
    EXPECT_TRUE(top->itemAt(1)->expandingDirections() & Qt::Horizontal);
    EXPECT_EQ(top->itemAt(2)->widget(), ui.editor()->dock_control());
    EXPECT_EQ(top->itemAt(3)->widget(), ui.editor_time());
    expect_buttons({
        {ui.editor()->dock_control(), "Sous l’image", "dock",
         "Placer l’éditeur sous l’image, quand la fenêtre est assez haute (Ctrl+D)", false},
    });
    EXPECT_EQ(ui.editor_title()->text(), QStringLiteral("Nouvelle note"));
    EXPECT_EQ(ui.editor_title()->objectName(), QStringLiteral("panelTitle"));
    EXPECT_EQ(ui.editor_time()->text(), QString());
    EXPECT_EQ(ui.editor_time()->objectName(), QStringLiteral("clock"));
    EXPECT_EQ(column->itemAt(1)->widget(), ui.editor()->input());
    EXPECT_EQ(column->stretch(1), 1);
    EXPECT_EQ(ui.editor()->input()->accessibleName(), QStringLiteral("Texte de la note"));
    EXPECT_EQ(ui.editor()->input()->placeholderText(), QStringLiteral("Écrivez votre note…"));
    auto* bottom = qobject_cast<QBoxLayout*>(column->itemAt(2)->layout());
    ASSERT_NE(bottom, nullptr);
    ASSERT_EQ(bottom->count(), 4);
    auto* hint = qobject_cast<QLabel*>(bottom->itemAt(0)->widget());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("En pause · Ctrl+Entrée pour reprendre"));
    EXPECT_EQ(hint->objectName(), QStringLiteral("hint"));
    EXPECT_EQ(bottom->stretch(0), 1);
    const auto at = [&](int i) {
        return qobject_cast<QPushButton*>(bottom->itemAt(i)->widget());
    };
    expect_buttons({
        {at(1), "Annuler", "", "Échap", std::nullopt},
        {at(2), "Enregistrer", "", "", std::nullopt},
        {at(3), "▶  Enregistrer et lire", "save", "", std::nullopt},
    });
}

TEST_F(Layout, EveryLabelOfTheWindowIsPlainText) {
    for (QLabel* widget : window->findChildren<QLabel*>()) {
        // The badge's and the meter's own labels are theirs.
        if (qobject_cast<ComplianceBar*>(widget->parentWidget()) != nullptr) {
            continue;
        }
        EXPECT_EQ(widget->textFormat(), Qt::PlainText) << widget->text().toStdString();
    }
}

TEST_F(Layout, WithoutAVideoOnlyOpenAudioAndFullScreenAreEnabled) {
    for (QPushButton* widget : {ui.open_button(), ui.meter_button(), ui.full_button()}) {
        EXPECT_TRUE(widget->isEnabled()) << widget->text().toStdString();
    }
    std::vector<QWidget*> disabled = {ui.notes_button(),       ui.play(),         ui.new_button(),
                                      ui.transport().slider(), ui.notes().list(), ui.edit_button(),
                                      ui.delete_button()};
    for (QPushButton* widget : ui.navigation()) {
        disabled.push_back(widget);
    }
    for (QAbstractButton* widget : ui.speed_group()->buttons()) {
        disabled.push_back(widget);
    }
    for (QWidget* widget : disabled) {
        EXPECT_FALSE(widget->isEnabled())
            << widget->metaObject()->className() << " " << widget->accessibleName().toStdString();
    }
    // The editor's buttons are never disabled.
    for (QPushButton* widget : ui.editor()->findChildren<QPushButton*>()) {
        EXPECT_TRUE(widget->isEnabled());
    }
}

// --- resizes and toggles ----------------------------------------------------

OverlayPlacement expected_placement(const WindowAccess& window) {
    std::optional<QSize> badge;
    if (!window.compliance()->isHidden()) {
        badge = window.compliance()->size();
    }
    return place_overlays(window.video()->size(), window.picture_aspect(), window.meter()->size(),
                          window.meter()->isHidden(), badge);
}

void expect_placed(const WindowAccess& window) {
    const OverlayPlacement placement = expected_placement(window);
    EXPECT_EQ(window.meter()->pos(), placement.meter.topLeft());
    if (placement.badge) {
        EXPECT_EQ(window.compliance()->pos(), placement.badge->topLeft());
    }
    EXPECT_EQ(window.editor()->geometry(), placement.editor);
}

void resize_and_settle(const WindowAccess& window, QSize size) {
    const QSize before = window.video()->size();
    window.window().resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.video()->size() != before; }));
}

TEST_F(Layout, ResizingTheVideoAreaPlacesTheOverlays) {
    window->show();
    resize_and_settle(ui, {1000, 700});
    expect_placed(ui);
    EXPECT_EQ(ui.meter()->pos().y(), 14) << "no aspect: against the area's corner";
    EXPECT_FALSE(ui.resize_pending()) << "no file loaded";

    // Once a file is loaded, a resize also asks the poll for a new frame.
    fake.script("on command:loadfile event 8\n");
    ui.open_video(media());
    ui.session().tick();
    ASSERT_TRUE(ui.session().file_loaded());
    fake.clear_log();
    resize_and_settle(ui, {1100, 720});
    EXPECT_TRUE(ui.resize_pending());
    expect_placed(ui);
    ui.session().tick();
    EXPECT_FALSE(ui.resize_pending());
    EXPECT_EQ(fake.count("mpv_render_context_render"), 1);
}

TEST_F(Layout, HidingTheMeterLetsTheBadgeMoveRight) {
    open_ready("property duration 17\nproperty container-fps 25\n"
               "property video-out-params/aspect 0.5625\n");
    window->show();
    resize_and_settle(ui, {870, 600});
    ASSERT_FALSE(ui.compliance()->isHidden());
    expect_placed(ui);
    const QPoint with_meter = ui.compliance()->pos();

    ui.meter_button()->click();
    EXPECT_TRUE(ui.meter()->isHidden());
    expect_placed(ui);
    EXPECT_GE(ui.compliance()->pos().x(), with_meter.x());

    ui.meter_button()->click();
    EXPECT_FALSE(ui.meter()->isHidden());
    expect_placed(ui);
}

// The badge folded to one line by its control and Ctrl+B, the choice kept for
// the next window; the overlays placed again at each change.
// Windows built as start-up builds them, over settings of their own.
class Arranged : public WindowTest {
protected:
    Arranged() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settings_folder.path().string()));
    }

    // A new window over these settings, shown at 1200 × 755 on a paused video.
    void rebuild() {
        window.reset();
        window = std::make_unique<MainWindow>(*player);
        ui = WindowAccess(*window);
        ui.timer()->stop();
        open_ready("property duration 17\nproperty container-fps 25\n"
                   "property video-out-params/aspect 1.777778\nproperty time-pos 2\n"
                   "property pause yes\n");
        window->resize(1200, 755);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    TempDir settings_folder;
};

TEST_F(Arranged, TheBadgeFoldsToOneLineAndTheNextWindowKeepsIt) {
    rebuild();
    ComplianceBar* badge = ui.compliance();
    ASSERT_FALSE(badge->isHidden());
    EXPECT_FALSE(badge->folded()) << "unfolded unless the reviewer folds it";
    const QSize unfolded = badge->size();
    const QRect meter = ui.meter()->geometry();

    QTest::mouseClick(badge->fold_control(), Qt::LeftButton);
    EXPECT_TRUE(badge->folded());
    EXPECT_FALSE(badge->duration->isVisible());
    EXPECT_FALSE(badge->drop_frame->isVisible());
    EXPECT_LT(badge->width(), unfolded.width());
    EXPECT_LE(badge->height(), unfolded.height());
    EXPECT_TRUE(stored_badge_folded());
    EXPECT_EQ(badge->fold_control()->toolTip(),
              QString::fromUtf8("Déplier le badge de conformité (Ctrl+B)"));
    expect_placed(ui);
    EXPECT_EQ(ui.meter()->geometry(), meter);

    // The next window opens with it folded.
    rebuild();
    badge = ui.compliance();
    EXPECT_TRUE(badge->folded());
    EXPECT_FALSE(badge->duration->isVisible());

    // Ctrl+B unfolds it, wherever the focus is in the window; no note starts.
    QTest::keyClick(ui.play(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(badge->folded());
    EXPECT_TRUE(badge->duration->isVisible());
    EXPECT_EQ(badge->size(), unfolded);
    EXPECT_FALSE(ui.editor()->editing());
    EXPECT_FALSE(stored_badge_folded());
    expect_placed(ui);
}

// The editor docked below the picture by its control and Ctrl+D, over the
// picture again when the window is too short for both, the choice kept for the
// next window.
TEST_F(Arranged, TheEditorDocksBelowThePictureWhenTheWindowIsTallEnough) {
    const auto rebuild_writing = [this] {
        rebuild();
        ui.start_note(QStringLiteral("Sous-titre"));
        ASSERT_TRUE(ui.editor()->isVisible());
    };
    // Below the picture: out of the video area, under it, the picture whole.
    const auto expect_docked = [this](bool docked) {
        NoteEditor* editor = ui.editor();
        EXPECT_EQ(editor->parentWidget() != ui.video(), docked);
        EXPECT_TRUE(editor->isVisible());
        if (docked) {
            const int video_bottom =
                ui.video()->mapTo(window.get(), QPoint(0, ui.video()->height())).y();
            EXPECT_GE(editor->mapTo(window.get(), QPoint()).y(), video_bottom);
            EXPECT_EQ(editor->height(), 160);
        } else {
            expect_placed(ui);
        }
    };
    rebuild_writing();
    EXPECT_FALSE(ui.editor()->dock_choice()) << "over the picture unless the reviewer docks it";
    expect_docked(false);
    const int whole_area = ui.video()->height();

    QTest::mouseClick(ui.editor()->dock_control(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.video()->height() < whole_area; }));
    expect_docked(true);
    EXPECT_TRUE(ui.editor()->dock_control()->isChecked());
    EXPECT_TRUE(stored_editor_docked());
    EXPECT_EQ(ui.editor()->text(), QStringLiteral("Sous-titre")) << "the draft stays";

    // Too short for the picture and the editor one above the other.
    resize_and_settle(ui, {870, 550});
    expect_docked(false);
    resize_and_settle(ui, {1200, 755});
    expect_docked(true);

    // The next window docks it too; Ctrl+D in the editor puts it back over.
    rebuild_writing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.editor()->parentWidget() != ui.video(); }));
    expect_docked(true);
    QTest::keyClick(ui.editor()->input(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(ui.editor()->dock_choice());
    EXPECT_EQ(ui.editor()->text(), QStringLiteral("Sous-titre")) << "no letter typed";
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.video()->height() == whole_area; }));
    expect_docked(false);
    EXPECT_FALSE(stored_editor_docked());
}

TEST_F(Layout, FullScreenReturnsToTheStateBefore) {
    window->show();
    ui.full_button()->click();
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_FALSE(ui.was_maximized());
    EXPECT_EQ(ui.full_button()->text(), QStringLiteral("Quitter plein écran"));
    ui.toggle_fullscreen();
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(window->isMaximized());
    EXPECT_EQ(ui.full_button()->text(), QStringLiteral("Plein écran"));

    window->showMaximized();
    ui.toggle_fullscreen();
    EXPECT_TRUE(window->isFullScreen());
    EXPECT_TRUE(ui.was_maximized());
    ui.toggle_fullscreen();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(ui.full_button()->text(), QStringLiteral("Plein écran"));
}

} // namespace
} // namespace ormel::test
