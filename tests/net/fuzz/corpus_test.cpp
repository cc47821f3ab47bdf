// The fuzzer's seed corpus (and every input it found faulty once, kept there) replayed in every
// build, against the same property the fuzzer checks.
#include "excerpt_property.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pelto::net::fuzzing {
namespace {

TEST(ReplyExcerptCorpus, EveryInputHoldsTheProperty) {
    const std::filesystem::path corpus = PELTO_REPLY_EXCERPT_CORPUS;
    std::size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(excerpt_fault(read_case(input)), std::nullopt) << entry.path().filename();
        ++replayed;
    }
    EXPECT_GT(replayed, 0U) << "no seed in " << corpus;
}

}  // namespace
}  // namespace pelto::net::fuzzing
