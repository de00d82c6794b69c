// A file that libmpv reads as a playlist (whatever its name) is replaced by
// the videos it names: the window fails it and stops the player, instead of
// showing one file's name and journal over another file's picture.

#include "engine/video_surface.h"
#include "tests/app/window_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace ormel::test {
namespace {

class Playlist : public WindowTest {};

TEST_F(Playlist, ARedirectWhileOpeningFailsAndStopsThePlayer) {
    // What libmpv sends for a playlist: its end, then the first entry's load.
    fake.script("on command:loadfile end-file 5 0\n"
                "on command:loadfile event 6\n"
                "on command:loadfile event 8\n"
                "on command:loadfile event 21\n"
                "property duration 2\n");
    ui.open_video(media("liste.mkv"));
    fake.clear_log();
    ui.session().tick();

    EXPECT_FALSE(ui.session().loading());
    EXPECT_FALSE(ui.session().file_loaded());
    EXPECT_FALSE(ui.session().ready()) << "the entry's own load is ignored";
    EXPECT_EQ(ui.video()->placeholder(), CANNOT_PLAY);
    EXPECT_EQ(ui.video()->details(), A_PLAYLIST);
    EXPECT_EQ(ui.status()->text(), CHECK_FILE);
    EXPECT_TRUE(ui.open_button()->isEnabled());
    EXPECT_FALSE(ui.play()->isEnabled());
    EXPECT_EQ(sent(), (std::vector<std::string>{"command stop"}));
    EXPECT_EQ(fake.count("mpv_render_context_render"), 0);

    // The next open goes as usual.
    fake.reset();
    fake.script("on command:loadfile event 8\non command:loadfile event 21\n");
    ui.open_video(media("bon.mkv"));
    ui.session().tick();
    EXPECT_TRUE(ui.session().ready());
}

TEST_F(Playlist, ARedirectOutsideAnOpenIsIgnored) {
    open_ready();
    fake.clear_log();
    fake.script("end-file 5 0");
    ui.session().tick();
    EXPECT_TRUE(ui.session().ready());
    EXPECT_TRUE(sent().empty());
}

TEST_F(Playlist, AStopThatFailsGoesToTheStatusLine) {
    fake.script("refuse command:stop -12\nerror-text -12 arrêt refusé\n"
                "on command:loadfile end-file 5 0\n");
    ui.open_video(media("liste.mkv"));
    ui.session().tick();
    EXPECT_FALSE(ui.session().loading());
    EXPECT_EQ(ui.video()->details(), A_PLAYLIST);
    EXPECT_EQ(ui.status()->text(), QStringLiteral("stop · arrêt refusé"));
    EXPECT_TRUE(ui.open_button()->isEnabled());
}

} // namespace
} // namespace ormel::test
