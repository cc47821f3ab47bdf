#include "commands/table.h"

#include "commands/bindings.h"
#include "core/files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pelto::commands {
namespace {

std::string_view ts_type(ArgType t) {
    switch (t) {
        case ArgType::text:
            return "string";
        case ArgType::uint64:
        case ArgType::int64:
        case ArgType::int32:
            return "number";
    }
    return "never";
}

std::string_view ts_type(AnswerType t) {
    switch (t) {
        case AnswerType::string:
            return "string";
        case AnswerType::boolean:
            return "boolean";
        case AnswerType::number:
            return "number";
        case AnswerType::null:
            return "null";
        case AnswerType::activities:
            return "Activity[]";
    }
    return "never";
}

// The TypeScript declaration of the table the web UI's calls are checked against.
std::string typescript_contract() {
    std::string out = R"(// The commands the agent serves, as the web UI may call them: for each name its argument keys
// with their types, the value it answers, and whether it runs as a task of its own (async) or
// inside the call (sync). Written from the agent's command table (src/commands/table.cpp) by
// commands_table_test, which fails while the two differ: change the table, then rewrite this file
// with `PELTO_WRITE_CONTRACT=1 build/tests/commands/commands_table_test`.
import type { Activity } from './types';

export interface CommandContract {
)";
    for (const CommandRow& row : command_table()) {
        std::string args;
        for (const ArgKey& key : row.keys)
            args += fmt::format("{}{}: {}", args.empty() ? "" : "; ", key.name, ts_type(key.type));
        out += fmt::format("  {}: {{ args: {}; answer: {}; runs: '{}' }};\n", row.name,
                           args.empty() ? "Record<string, never>" : "{ " + args + " }", ts_type(row.answer),
                           row.runs == Runs::sync ? "sync" : "async");
    }
    out += "}\n";
    return out;
}

TEST(CommandTable, EqualsTheDeclarationTheWebUiIsTypeCheckedAgainst) {
    const std::string path = PELTO_COMMAND_CONTRACT;
    const std::string expected = typescript_contract();
    if (const char* write = std::getenv("PELTO_WRITE_CONTRACT"); write && std::string_view(write) == "1") {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << expected;
        GTEST_SKIP() << "rewrote " << path;
    }
    auto declared = files::read_bytes(path);
    ASSERT_TRUE(declared) << declared.error().message;
    EXPECT_EQ(*declared, expected) << path
                                   << " differs from the command table: if the table is right, rewrite it with "
                                      "PELTO_WRITE_CONTRACT=1 and let the web UI's type check show the calls to change";
}

TEST(CommandTable, TheAgentBindsEveryRow) {
    std::vector<std::string_view> unbound;
    for (const CommandRow& row : command_table())
        if (!bound_commands().find(row)) unbound.push_back(row.name);
    EXPECT_EQ(unbound, std::vector<std::string_view>{});
}

TEST(CommandTable, FindsEveryNameExactlyAndNothingElse) {
    for (const CommandRow& row : command_table()) {
        const CommandRow* found = find_command(row.name);
        ASSERT_EQ(found, &row) << row.name;
        EXPECT_EQ(&command_table()[row_index(row)], &row);
        // Cut short, lengthened, or one byte changed: no row.
        EXPECT_EQ(find_command(row.name.substr(0, row.name.size() - 1)), nullptr);
        EXPECT_EQ(find_command(std::string(row.name) + "_"), nullptr);
        std::string changed(row.name);
        changed.back() ^= 0x20;
        EXPECT_EQ(find_command(changed), nullptr) << changed;
    }
    EXPECT_EQ(find_command(""), nullptr);
    EXPECT_EQ(find_command(std::string_view("get_platform_info\0", 18)), nullptr);
}

}  // namespace
}  // namespace pelto::commands
