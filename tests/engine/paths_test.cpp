// The files that users name, as the window and the command line take them.

#include "engine/paths.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ormel {
namespace {

TEST(AbsolutePath, TheHomeAndTheCurrentFolder) {
    test::TempDir folder;
    const QString home = QString::fromStdString((folder / "maison").string());
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString((folder / "ici").string())));
    const QString old_current = QDir::currentPath();
    const char* old_home = std::getenv("HOME");
    const std::string kept_home = old_home != nullptr ? old_home : "";
    setenv("HOME", home.toStdString().c_str(), 1);
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString((folder / "ici").string())));
    const QString current = QDir::currentPath();

    struct Case {
        const char* named;
        QString expected;
    };
    const Case cases[] = {
        {"~", home},
        {"~/", home},
        {"~/clips/spot.mov", home + "/clips/spot.mov"},
        {"~/a/../spot.mov", home + "/spot.mov"},
        {"spot.mov", current + "/spot.mov"},
        {"./b//spot.mov", current + "/b/spot.mov"},
        {"../spot.mov", QDir::cleanPath(current + "/../spot.mov")},
        {"/var/tmp/./x/../spot.mov", "/var/tmp/spot.mov"},
        // Only the user's own home: "~name" is a file name here.
        {"~autre/spot.mov", current + "/~autre/spot.mov"},
        {"~spot.mov", current + "/~spot.mov"},
        {"a/~/spot.mov", current + "/a/~/spot.mov"},
        // A backslash is part of a name outside Windows.
        {"~\\spot.mov", current + "/~\\spot.mov"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(absolute_path(QString::fromUtf8(c.named)), c.expected) << c.named;
    }

    QDir::setCurrent(old_current);
    if (old_home != nullptr) {
        setenv("HOME", kept_home.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

} // namespace
} // namespace ormel
