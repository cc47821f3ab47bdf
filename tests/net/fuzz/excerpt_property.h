// What must hold of every excerpt, whatever the reply and the secrets: a body that is quoted shows
// none of its request's secrets, as it is or after the rounds of decoding that the guard undoes,
// and is no longer than an excerpt.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pelto::net::fuzzing {

// One case, read from any bytes: the first byte says whether the body was cut (bit 0) and how many
// secrets there are (bits 1 and 2, one to three); each secret follows as a length byte (up to 64)
// and its bytes; the rest is the body.
struct ExcerptCase {
    std::vector<std::string> secrets;
    std::string body;
    bool cut = false;
};

ExcerptCase read_case(std::span<const std::uint8_t> input);

// What is wrong with the excerpt of the case; none when it holds.
std::optional<std::string> excerpt_fault(const ExcerptCase& c);

}  // namespace pelto::net::fuzzing
