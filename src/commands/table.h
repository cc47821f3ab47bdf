// The declared command table: every command name the web UI may call, the argument keys each
// one decodes (in decoding order, with their types), the kind of value it answers and whether it
// runs on the delivering thread or as a task of its own. Which code serves a row is bound
// separately (bindings.h), so a row can be declared before the command behind it exists.
//
// The web UI calls commands through a TypeScript declaration of this table
// (ui/src/commandContract.ts), so a renamed command or key fails the UI's type check. The test
// commands_table_test keeps that file equal to this table; after changing a row, rewrite it with
// `PELTO_WRITE_CONTRACT=1 build/tests/commands/commands_table_test`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelto::commands {

enum class ArgType : uint8_t { text, uint64, int64, int32 };

// sync: decoded, run and answered inside the delivery, on the delivering thread.
// async: the delivery returns at once; a task decodes, runs and answers.
enum class Runs : uint8_t { sync, async };

// The JSON value a command answers on success: `string` also where the string is the JSON text of
// a record; `activities` is an array of activity objects.
enum class AnswerType : uint8_t { string, boolean, number, null, activities };

struct ArgKey {
    std::string_view name;
    ArgType type;
};

struct CommandRow {
    std::string_view name;
    std::span<const ArgKey> keys;
    Runs runs;
    AnswerType answer;
};

// Every row, in the table's order.
std::span<const CommandRow> command_table();

// The row whose name equals `name` byte for byte, or null. Allocates nothing: the length selects
// the few candidates, then whole names are compared.
const CommandRow* find_command(std::string_view name);

// The row's position in command_table().
size_t row_index(const CommandRow& row);

}  // namespace pelto::commands
