// seed_store --db <store file> (--rows <rows.json> | --fixture <fixture.json> --day YYYY-MM-DD --zone <zone>)
//            [--source-dir <repository>]
// Writes activity rows into a store (created when missing) through the store's own insert, and
// prints "seeded {n} activities". --rows takes the materialise script's output; --fixture runs
// the script first.
#include "support/seed_store/seed_store.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

int usage() {
    std::fputs(
        "usage: seed_store --db FILE (--rows FILE | --fixture FILE --day YYYY-MM-DD --zone ZONE) "
        "[--source-dir DIR]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelto;
    std::map<std::string, std::string> opt;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            return usage();
        }
        opt[key.substr(2)] = argv[++i];
    }
    if (!opt.contains("db") || opt.contains("rows") == opt.contains("fixture") ||
        (opt.contains("fixture") && (!opt.contains("day") || !opt.contains("zone")))) {
        return usage();
    }

    auto store = db::Database::open(opt["db"]);
    if (!store) {
        fmt::print(stderr, "seed_store: cannot open {}: {}\n", opt["db"], store.error().message);
        return 1;
    }
    std::string text;
    if (opt.contains("rows")) {
        std::ifstream in(opt["rows"], std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        if (!in) {
            fmt::print(stderr, "seed_store: cannot read {}\n", opt["rows"]);
            return 1;
        }
        text = buffer.str();
    } else {
        const std::string source_dir = opt.contains("source-dir") ? opt["source-dir"] : PELTO_SOURCE_DIR_DEFAULT;
        auto made = testing::materialise_fixture(source_dir, opt["fixture"], {opt["day"], opt["zone"]});
        if (!made) {
            fmt::print(stderr, "seed_store: {}\n", made.error().message);
            return 1;
        }
        text = std::move(*made);
    }
    auto rows = testing::activities_from_json(text);
    auto seeded = rows ? testing::seed_activities(*store, *rows) : Result<size_t>(std::unexpected(rows.error()));
    if (!seeded) {
        fmt::print(stderr, "seed_store: {}\n", seeded.error().message);
        return 1;
    }
    fmt::print("seeded {} activities\n", *seeded);
    return 0;
}
