// Files a user may open or drop, over the real libmpv: each ends in a clear
// state, never a crash or a load that never ends, and the window then opens a
// good clip as before.

#include "app/widgets.h"
#include "tests/app/real_window.h"
#include "tests/support/test_support.h"
#include "view/compliance_bar.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ormel::test {
namespace {

namespace fs = std::filesystem;

QString text_of(const fs::path& path) {
    return QString::fromStdString(path.string());
}

std::string prefix_of(const fs::path& file, double fraction) {
    const std::string bytes = read_file(file);
    return bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
}

std::string random_bytes(std::size_t size) {
    std::mt19937 engine(20240229); // the same bytes on every run
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(engine));
    }
    return out;
}

// A copy of a good clip under another name.
fs::path copy_of(Clip clip, const fs::path& target) {
    fs::copy_file(clip_path(clip), target, fs::copy_options::overwrite_existing);
    return target;
}

// A regular file that even root cannot open for reading (a write-only kernel
// setting), when this system has one.
std::optional<fs::path> refused_even_to_root() {
    const fs::path candidate = "/proc/sys/vm/compact_memory";
    struct stat info {};
    if (stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const int fd = open(candidate.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return std::nullopt;
    }
    return errno == EACCES ? std::optional<fs::path>(candidate) : std::nullopt;
}

class BadFiles : public RealWindowTest {
protected:
    // The window in the failed state, usable again.
    void expect_failed() {
        EXPECT_FALSE(ui.session().loading());
        EXPECT_FALSE(ui.session().file_loaded());
        EXPECT_FALSE(ui.session().ready());
        EXPECT_EQ(ui.video()->placeholder(), CANNOT_PLAY);
        EXPECT_FALSE(ui.video()->details().isEmpty()) << "libmpv's text for the error";
        EXPECT_FALSE(ui.video()->has_frame());
        EXPECT_EQ(ui.status()->text(), CHECK_FILE);
        EXPECT_TRUE(ui.compliance()->isHidden());
        EXPECT_TRUE(ui.open_button()->isEnabled());
        EXPECT_FALSE(ui.play()->isEnabled());
        EXPECT_FALSE(ui.transport().slider()->isEnabled());
        // Nothing goes on playing behind the message.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return player->get(QStringLiteral("idle-active")) == QStringLiteral("yes"); },
            LOAD_WAIT_MS));
    }

    // One warning box saying that this is no video file; nothing else changed.
    void expect_not_a_file(const QString& title_before) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, OPEN_FAILED);
        EXPECT_EQ(boxes[0].text, NOT_A_FILE);
        EXPECT_EQ(ui.status()->text(), NOT_A_FILE);
        EXPECT_FALSE(ui.session().loading());
        EXPECT_EQ(window->windowTitle(), title_before);
        EXPECT_TRUE(ui.open_button()->isEnabled());
    }

    // Ready on this file, its name shown whole, its picture drawn.
    void expect_ready(const fs::path& file) {
        const QString name = QFileInfo(text_of(file)).fileName();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(ui.filename()->text(), name);
        EXPECT_EQ(window->windowTitle(), name + QStringLiteral(" — ORMEL Vidéo Notes"));
        EXPECT_TRUE(shows_picture());
        EXPECT_GT(ui.duration(), 0);
        EXPECT_TRUE(ui.play()->isEnabled());
    }

    // The next good clip opens and plays its picture.
    void expect_good_clip_opens() {
        const QString good = clip_file(Clip::Mkv25Tc);
        ASSERT_EQ(open_and_settle(good), Outcome::Ready);
        EXPECT_TRUE(shows_picture());
        EXPECT_EQ(ui.filename()->text(), QFileInfo(good).fileName());
    }

    TempDir folder;
};

TEST_F(BadFiles, EachEndsInAClearStateAndTheNextClipOpens) {
    enum class Expect { Failed, NotAFile, Ready };
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> make;
        Expect expect;
        QString details = {}; // of a failure, when they are the window's own
    };
    const Case cases[] = {
        {"an empty file",
         [](const fs::path& dir) {
             write_file(dir / "vide.mp4", "");
             return dir / "vide.mp4";
         },
         Expect::Failed},
        {"random bytes named .mp4",
         [](const fs::path& dir) {
             write_file(dir / "bruit.mp4", random_bytes(256 * 1024));
             return dir / "bruit.mp4";
         },
         Expect::Failed},
        {"an MP4 cut before its index",
         [](const fs::path& dir) {
             write_file(dir / "coupé.mp4", prefix_of(clip_path(Clip::Mp4), 0.5));
             return dir / "coupé.mp4";
         },
         Expect::Failed},
        {"an MP4 cut inside its first box",
         [](const fs::path& dir) {
             write_file(dir / "entête.mp4", read_file(clip_path(Clip::Mp4)).substr(0, 16));
             return dir / "entête.mp4";
         },
         Expect::Failed},
        {"a Matroska file cut in the middle plays what it holds",
         [](const fs::path& dir) {
             write_file(dir / "moitié.mkv", prefix_of(clip_path(Clip::Mkv25Tc), 0.5));
             return dir / "moitié.mkv";
         },
         Expect::Ready},
        {"a text file named .mkv",
         [](const fs::path& dir) {
             write_file(dir / "notes.mkv",
                        "Bonjour, ceci n’est pas une vidéo.\r\nDeuxième ligne\r\n");
             return dir / "notes.mkv";
         },
         Expect::Failed},
        {"an M3U playlist named .mkv, which libmpv would play entry by entry",
         [](const fs::path& dir) {
             write_file(dir / "liste.mkv", "#EXTM3U\n" + clip_path(Clip::Mp4).string() + "\n" +
                                               clip_path(Clip::Mkv25Tc).string() + "\n");
             return dir / "liste.mkv";
         },
         Expect::Failed, A_PLAYLIST},
        {"a PLS playlist named .mp4",
         [](const fs::path& dir) {
             write_file(dir / "liste.mp4", "[playlist]\nFile1=" + clip_path(Clip::Mp4).string() +
                                               "\nNumberOfEntries=1\n");
             return dir / "liste.mp4";
         },
         Expect::Failed, A_PLAYLIST},
        {"a FIFO named .mp4, which would block whoever opens it",
         [](const fs::path& dir) {
             const fs::path fifo = dir / "tube.mp4";
             EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
             return fifo;
         },
         Expect::NotAFile},
        {"a character device", [](const fs::path&) { return fs::path("/dev/zero"); },
         Expect::NotAFile},
        {"a folder", [](const fs::path& dir) { return dir; }, Expect::NotAFile},
        {"a folder named .mp4",
         [](const fs::path& dir) {
             fs::create_directory(dir / "dossier.mp4");
             return dir / "dossier.mp4";
         },
         Expect::NotAFile},
        {"a missing file", [](const fs::path& dir) { return dir / "absent.mp4"; },
         Expect::NotAFile},
        {"a dangling symbolic link",
         [](const fs::path& dir) {
             fs::create_symlink(dir / "parti.mp4", dir / "lien-mort.mp4");
             return dir / "lien-mort.mp4";
         },
         Expect::NotAFile},
        {"a symbolic link to a clip",
         [](const fs::path& dir) {
             fs::create_symlink(copy_of(Clip::Mp4, dir / "cible.mp4"), dir / "lien.mp4");
             return dir / "lien.mp4";
         },
         Expect::Ready},
        {"spaces, accents, a typographic apostrophe and an emoji",
         [](const fs::path& dir) {
             return copy_of(Clip::Mp4, dir / "Vidéo d’essai – été 🎬 n°1.mp4");
         },
         Expect::Ready},
        {"accents written as combining marks",
         [](const fs::path& dir) {
             return copy_of(Clip::Mp4, dir / "e\u0301te\u0301 de\u0301compose\u0301.mp4");
         },
         Expect::Ready},
        {"two dots before the extension",
         [](const fs::path& dir) { return copy_of(Clip::Mp4, dir / "prise..mp4"); }, Expect::Ready},
        {"two dots inside the name",
         [](const fs::path& dir) { return copy_of(Clip::Mp4, dir / "montage..final.v2.mp4"); },
         Expect::Ready},
        {"a name of 255 bytes",
         [](const fs::path& dir) {
             return copy_of(Clip::Mp4, dir / (std::string(251, 'a') + ".mp4"));
         },
         Expect::Ready},
        {"a name of 255 bytes in two-byte letters",
         [](const fs::path& dir) {
             std::string name;
             for (int i = 0; i < 125; ++i) {
                 name += "é";
             }
             return copy_of(Clip::Mp4, dir / (name + "x.mp4"));
         },
         Expect::Ready},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = c.make(folder.path());
        const QString title_before = window->windowTitle();
        const Outcome outcome = open_and_settle(text_of(file));
        switch (c.expect) {
        case Expect::Failed:
            ASSERT_EQ(outcome, Outcome::Failed);
            expect_failed();
            if (!c.details.isEmpty()) {
                EXPECT_EQ(ui.video()->details(), c.details);
            }
            // The window keeps naming the file that failed.
            EXPECT_EQ(ui.filename()->text(), QFileInfo(text_of(file)).fileName());
            break;
        case Expect::NotAFile:
            ASSERT_EQ(outcome, Outcome::Refused);
            expect_not_a_file(title_before);
            break;
        case Expect::Ready:
            ASSERT_EQ(outcome, Outcome::Ready);
            expect_ready(file);
            break;
        }
        expect_good_clip_opens();
    }
}

TEST_F(BadFiles, AFileThatEvenRootCannotReadFails) {
    const std::optional<fs::path> file = refused_even_to_root();
    if (!file) {
        GTEST_SKIP() << "no regular file here refuses to be read by this user";
    }
    ASSERT_EQ(open_and_settle(text_of(*file)), Outcome::Failed);
    expect_failed();
    expect_good_clip_opens();
}

// Root reads any file whatever its mode: as root the test runs itself again as
// nobody, in a child process.
TEST_F(BadFiles, AFileWithoutReadPermissionFails) {
    if (geteuid() == 0) {
        const auto self = fs::read_symlink("/proc/self/exe");
        if (!fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "setpriv is needed to run this case as nobody";
        }
        const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                                    "--regid=nogroup", "--clear-groups", "--"};
        // The child runs this executable and reads the clips from the build
        // tree, which must be open to other users; the clips are made here.
        std::vector<std::string> reach = as_nobody;
        reach.insert(reach.end(), {"/usr/bin/test", "-x", self.string(), "-a", "-r",
                                   clip_path(Clip::Mp4).string(), "-a", "-r",
                                   clip_path(Clip::Mkv25Tc).string()});
        if (run_command(reach).status != 0) {
            GTEST_SKIP() << "nobody cannot reach the build tree " << self.parent_path();
        }
        std::vector<std::string> argv = as_nobody;
        argv.insert(argv.end(),
                    {self.string(), "--gtest_filter=BadFiles.AFileWithoutReadPermissionFails"});
        const CommandResult child = run_command(argv, {"HOME=/tmp", "XDG_RUNTIME_DIR"});
        if (child.output.find("[  SKIPPED ]") != std::string::npos) {
            GTEST_SKIP() << child.output;
        }
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
        return;
    }
    const fs::path file = copy_of(Clip::Mp4, folder / "privé.mp4");
    fs::permissions(file, fs::perms::none);
    if (const int fd = open(file.c_str(), O_RDONLY); fd >= 0) {
        close(fd);
        GTEST_SKIP() << "this user reads files without read permission";
    }
    ASSERT_EQ(open_and_settle(text_of(file)), Outcome::Failed);
    expect_failed();
    expect_good_clip_opens();
}

TEST_F(BadFiles, DropsGoThroughTheSameChecks) {
    const fs::path fifo = folder / "tube.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path unusual = copy_of(Clip::Mp4, folder / "Déposée ici 🎞 «finale».mp4");
    const fs::path text = folder / "lisez-moi.mp4";
    write_file(text, "rien à voir\n");

    const auto drop = [&](const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(text_of(file))});
        QDropEvent event({20, 20}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        boxes.clear();
        const BoxWatcher watcher({}, &boxes);
        ui.dropEvent(&event);
        EXPECT_TRUE(event.isAccepted());
        return settle();
    };

    const QString title_before = window->windowTitle();
    EXPECT_EQ(drop(fifo), Outcome::Refused);
    expect_not_a_file(title_before);
    EXPECT_EQ(drop(text), Outcome::Failed);
    expect_failed();
    EXPECT_EQ(drop(unusual), Outcome::Ready);
    expect_ready(unusual);
}

} // namespace
} // namespace ormel::test
