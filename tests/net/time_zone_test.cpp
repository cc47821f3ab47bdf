#include "net/time_zone.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace pelto::net {
namespace {

namespace fs = std::filesystem;

// A zone database, /etc/timezone and /etc/localtime of its own in a temporary folder.
class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* zone : {"Europe/Helsinki", "America/New_York", "Asia/Tokyo", "posix/Europe/Berlin", "UTC"}) {
            fs::create_directories((zoneinfo() / zone).parent_path());
            testing::write_file(zoneinfo() / zone, "TZif");
        }
    }
    fs::path zoneinfo() const { return dir_ / "usr/share/zoneinfo"; }
    TimeZoneSources sources(std::optional<std::string> tz, std::optional<std::string> etc_timezone,
                            std::optional<std::string> localtime_target) const {
        TimeZoneSources s;
        s.tz = std::move(tz);
        s.zoneinfo = zoneinfo();
        s.etc_timezone = dir_ / "etc/timezone";
        s.localtime = dir_ / "etc/localtime";
        fs::create_directories(dir_ / "etc");
        fs::remove(s.etc_timezone);
        fs::remove(s.localtime);
        if (etc_timezone) testing::write_file(s.etc_timezone, *etc_timezone);
        if (localtime_target) fs::create_symlink(*localtime_target, s.localtime);
        return s;
    }
    testing::TempDir dir_;
};

TEST_F(TimeZoneTest, TakesTheFirstSourceThatNamesAZone) {
    const std::string berlin_link = (zoneinfo() / "posix/Europe/Berlin").string();
    using Opt = std::optional<std::string>;
    const struct {
        const char* name;
        Opt tz;
        Opt etc_timezone;
        Opt localtime_target;
        Opt expected;
    } cases[] = {
        {"TZ name", "Europe/Helsinki", "Asia/Tokyo\n", berlin_link, "Europe/Helsinki"},
        {"TZ with colon", ":America/New_York", std::nullopt, std::nullopt, "America/New_York"},
        {"TZ path", "/usr/share/zoneinfo/Asia/Tokyo", std::nullopt, std::nullopt, "Asia/Tokyo"},
        {"TZ posix rule", "<+03>-3", "Asia/Tokyo\n", std::nullopt, "Asia/Tokyo"},
        {"TZ unknown zone", "Mars/Olympus", "Asia/Tokyo\n", std::nullopt, "Asia/Tokyo"},
        {"TZ empty", "", " Asia/Tokyo \nignored\n", std::nullopt, "Asia/Tokyo"},
        {"TZ escapes", "../../../etc/passwd", std::nullopt, std::nullopt, std::nullopt},
        {"etc/timezone junk", std::nullopt, "../secret", berlin_link, "Europe/Berlin"},
        {"localtime link", std::nullopt, std::nullopt, berlin_link, "Europe/Berlin"},
        {"relative link", std::nullopt, std::nullopt, "../usr/share/zoneinfo/UTC", "UTC"},
        {"TZ names localtime", ":" + (dir_.path() / "etc/localtime").string(), std::nullopt, berlin_link,
         "Europe/Berlin"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(time_zone_name(sources(c.tz, c.etc_timezone, c.localtime_target)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace pelto::net
