// What one pass of the poll costs in libmpv calls, read from the fake's log:
// with nothing pending, one look at the event queue (never waiting) and, while
// a file is loaded, one query of the render context; the refresh's property
// reads on every third pass while ready; a render only for a new frame.

#include "engine/video_surface.h"
#include "tests/app/window_fixture.h"
#include "view/compliance_bar.h"

#include <QLabel>
#include <map>
#include <string>

namespace ormel::test {
namespace {

constexpr int PASSES = 30;

using Calls = std::map<std::string, int>;

class PollCost : public WindowTest {
protected:
    // The libmpv calls of one poll pass, by function (a property read by name).
    Calls one_pass() {
        fake.clear_log();
        ui.session().tick();
        Calls calls;
        for (const std::string& line : fake.log()) {
            const std::vector<std::string> fields = FakeMpv::fields(line);
            std::string key = fields.front();
            if (key == "mpv_get_property_string" || key == "mpv_wait_event") {
                key += " " + fields.at(1);
            }
            ++calls[key];
        }
        return calls;
    }

    // Runs PASSES passes; each must cost exactly `idle`, except the refresh
    // passes (every third while ready), which must cost `refresh`.
    void expect_passes(const Calls& idle, const Calls& refresh = {}) {
        for (int pass = 0; pass < PASSES; ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            const bool refreshing = ui.session().ready() && (ui.refresh_ticks() + 1) % 3 == 0;
            EXPECT_EQ(one_pass(), refreshing ? refresh : idle);
        }
    }
};

const Calls QUEUE_ONLY = {{"mpv_wait_event 0", 1}};
const Calls QUEUE_AND_RENDER_QUERY = {{"mpv_wait_event 0", 1}, {"mpv_render_context_update", 1}};

// A window that measures each file's loudness, as start-up makes it: the
// measurement's own player is a second handle on the fake.
class PollCostWithLoudness : public PollCost {
protected:
    PollCostWithLoudness() {
        window.reset();
        window = std::make_unique<MainWindow>(*player, measure_loudness);
        ui = WindowAccess(*window);
        ui.timer()->stop();
        fake.clear_log();
    }
};

TEST_F(PollCostWithLoudness, AMeasurementUnderWayAddsOneLookAtItsQueue) {
    ui.open_video(media());
    ASSERT_TRUE(ui.session().loading());
    // Nothing is read from the measuring player while it works: a busy
    // player's core would hold every such read.
    expect_passes({{"mpv_wait_event 0", 2}});
}

TEST_F(PollCostWithLoudness, AnEndedMeasurementCostsNothingMore) {
    // The measuring player's file ends at once (the fake writes no frame log,
    // so the measurement fails); the window's player ignores an end of file.
    fake.script("on command:loadfile end-file 0 0\n");
    ui.open_video(media());
    const Calls first = one_pass();
    EXPECT_EQ(first.count("mpv_terminate_destroy"), 1u);
    expect_passes(QUEUE_ONLY);
}

TEST_F(PollCostWithLoudness, AnEndedMeasurementIsShownOnce) {
    fake.script("on command:loadfile end-file 0 0\n");
    open_ready();
    QLabel* row = ui.compliance()->loudness;
    ASSERT_TRUE(row->text().startsWith(QStringLiteral("Loudness · ")));
    row->setText(QStringLiteral("shown once"));
    for (int pass = 0; pass < 6; ++pass) {
        ui.session().tick();
    }
    EXPECT_EQ(row->text(), QStringLiteral("shown once"));
}

TEST_F(PollCost, WithoutAFileOnlyTheEventQueueIsAsked) {
    expect_passes(QUEUE_ONLY);
}

TEST_F(PollCost, WhileOpeningOnlyTheEventQueueIsAsked) {
    ui.open_video(media());
    ASSERT_TRUE(ui.session().loading());
    expect_passes(QUEUE_ONLY);
}

TEST_F(PollCost, AFileLoadedAddsOneRenderQuery) {
    fake.script("on command:loadfile event 8\n");
    ui.open_video(media());
    ui.session().tick();
    ASSERT_TRUE(ui.session().file_loaded());
    ASSERT_FALSE(ui.session().ready());
    expect_passes(QUEUE_AND_RENDER_QUERY);
}

TEST_F(PollCost, AReadyPausedVideoRefreshesEveryThirdPass) {
    window->show(); // the meter is visible, but paused it is not read
    open_ready();
    ui.session().tick(); // the first frame
    ASSERT_TRUE(ui.video()->has_frame());
    Calls refresh = QUEUE_AND_RENDER_QUERY;
    refresh["mpv_get_property_string time-pos"] = 1;
    refresh["mpv_get_property_string pause"] = 1;
    refresh["mpv_free"] = 2;
    expect_passes(QUEUE_AND_RENDER_QUERY, refresh);
}

TEST_F(PollCost, APlayingVideoReadsFourPropertiesEveryThirdPass) {
    window->show();
    open_ready("property duration 125.4\nproperty container-fps 25\nproperty time-pos 3\n"
               "property pause no\nproperty eof-reached no\n"
               "property af-metadata/ormel "
               "{\"lavfi.astats.1.Peak_level\":\"-20.5\",\"lavfi.astats.2.Peak_level\":\"-3\"}\n");
    ui.session().tick();
    ASSERT_TRUE(ui.video()->has_frame());
    Calls refresh = QUEUE_AND_RENDER_QUERY;
    for (const char* name : {"time-pos", "pause", "eof-reached", "af-metadata/ormel"}) {
        refresh[std::string("mpv_get_property_string ") + name] = 1;
    }
    refresh["mpv_free"] = 4;
    expect_passes(QUEUE_AND_RENDER_QUERY, refresh);
}

TEST_F(PollCost, AFailedVideoOnlyAsksTheEventQueue) {
    fake.script("on command:loadfile event 8\non command:loadfile end-file 4 -13\n");
    ui.open_video(media());
    ui.session().tick();
    ASSERT_FALSE(ui.session().file_loaded());
    expect_passes(QUEUE_ONLY);
}

TEST_F(PollCost, PendingEventsCostOneQueueCallEachAndOneToFindItEmpty) {
    fake.script("event 20\nevent 20\nevent 20\n"); // seeks, ignored
    EXPECT_EQ(one_pass(), (Calls{{"mpv_wait_event 0", 4}}));
    EXPECT_EQ(one_pass(), QUEUE_ONLY);
}

TEST_F(PollCost, OneRenderPerAnnouncedFrame) {
    window->show();
    open_ready();
    ui.session().tick();
    ASSERT_TRUE(ui.video()->has_frame());
    fake.clear_log();
    int announced = 0;
    for (int pass = 0; pass < PASSES; ++pass) {
        if (pass % 2 == 0) {
            fake.script("frame");
            ++announced;
        }
        ui.session().tick();
    }
    EXPECT_EQ(fake.count("mpv_render_context_render"), announced);
    EXPECT_EQ(fake.count("mpv_render_context_update"), PASSES);
}

} // namespace
} // namespace ormel::test
