// A thin RAII layer over the system SQLite: one owned connection, statements that finalize
// themselves, positional binding, and column reads that apply the store's conversion rules
// (strict types, 32-bit ranges, valid UTF-8) with errors naming the column.
//
// Every text bound through this layer is made valid UTF-8 first, so the strict read rules never
// trip over data the agent wrote itself.
#pragma once

#include "core/result.h"
#include "core/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace pelto::db::sql {

using Bytes = std::vector<uint8_t>;
using Blob = std::span<const uint8_t>;

// A value bound to a positional parameter; monostate binds NULL.
using Value = std::variant<std::monostate, int64_t, double, std::string_view, Blob>;

// The text SQLite answers when a query that must yield a row yields none.
inline constexpr std::string_view no_rows_text = "Query returned no rows";

class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Parameters count from 1, like ?1.
    Status bind(int index, const Value& value);
    Status bind_all(std::initializer_list<Value> values);
    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Runs to completion and ignores any rows.
    Status run();
    // Makes the statement ready to run again with new bindings (bulk inserts).
    void reset();
    // From now on text reads replace invalid UTF-8 with U+FFFD instead of failing, for readers
    // that must never be stalled by one bad row (the sync's batch reads).
    void replace_invalid_utf8() { replace_invalid_utf8_ = true; }

    int column_count() const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL of the current row.
    int column_type(int col) const;
    std::string column_name(int col) const;

    // Strict reads: NULL and other storage classes are conversion errors.
    Result<int64_t> i64(int col) const;
    Result<int32_t> i32(int col) const;
    Result<uint64_t> u64(int col) const;
    Result<bool> flag(int col) const;
    Result<std::string> text(int col) const;
    Result<Bytes> blob(int col) const;
    // NULL reads as none; anything else as the strict read.
    Result<std::optional<int64_t>> optional_i64(int col) const;
    Result<std::optional<int32_t>> optional_i32(int col) const;
    Result<std::optional<std::string>> optional_text(int col) const;
    // As text() and optional_text(), straight into a record's field: a list of thousands of rows
    // spares a temporary string and its move per column.
    Status read_text(int col, std::string& out) const;
    Status read_optional_text(int col, std::optional<std::string>& out) const;
    // A real or an integer, narrowed to the nearest float; NULL reads as none.
    Result<std::optional<float>> optional_f32(int col) const;

    // Bare access for callers that only need the raw bytes of a text column (benchmarks).
    std::string_view raw_text(int col) const;

    sqlite3_stmt* handle() const { return stmt_.get(); }

private:
    friend class Connection;
    struct Finalize {
        // Set for a statement its connection keeps: it is reset and marked free instead.
        bool* in_use = nullptr;
        void operator()(sqlite3_stmt* s) const;
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use = nullptr) : db_(db), stmt_(stmt, Finalize{in_use}) {}

    Error error() const;
    Error conversion(int col, std::string_view what) const;
    // The errors of the reads below, kept out of their inlined paths.
    [[gnu::cold]] Error wrong_type(int col, std::string_view expected, int type) const;
    [[gnu::cold]] Error out_of_32_bits(int col, int64_t value) const;
    [[gnu::cold]] Result<std::string> repaired_text(int col, std::string_view text) const;
    // A column of the current row as one value: its storage class and contents are read from it
    // without looking the column up again for each.
    struct Column {
        sqlite3_value* value;
        int type;
    };
    Column column(int col) const;
    Result<int64_t> i64_of(int col, Column c) const;
    Result<int32_t> i32_of(int col, Column c) const;
    Result<std::string> text_of(int col, Column c) const;
    Status read_text_of(int col, Column c, std::string& out) const;
    template <class Store>
    Status store_text_of(int col, Column c, Store&& store) const;

    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
    bool replace_invalid_utf8_ = false;
};

class Connection {
public:
    // Opens with the given SQLITE_OPEN_* flags; a handle that fails to open is closed before the
    // error (SQLite's own message) is returned.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    Result<Statement> prepare(std::string_view sql) const;
    // As prepare(), for statements run again and again: the first call prepares the text once for
    // the connection's lifetime and later calls reuse it, sparing the parse and plan. When the
    // returned statement goes it is reset and its bindings cleared. A text whose kept statement is
    // still in use (a nested call) gets a statement of its own.
    Result<Statement> prepare_kept(std::string_view sql) const;
    // Prepares, binds, runs to completion; answers the number of rows changed.
    Result<int64_t> execute(std::string_view sql, std::initializer_list<Value> params = {}) const;
    // Runs a query whose first row's first column is a 64-bit integer.
    Result<int64_t> query_i64(std::string_view sql, std::initializer_list<Value> params = {}) const;
    // As query_i64, read as a 32-bit signed integer.
    Result<int32_t> query_i32(std::string_view sql, std::initializer_list<Value> params = {}) const;

    int64_t last_insert_rowid() const;
    int64_t changes() const;
    // SQLite's message for the connection's last failure.
    Error last_error() const;

    sqlite3* handle() const { return db_.get(); }

private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    struct Kept;
    struct FinalizeKept {
        void operator()(Kept* kept) const;
    };
    explicit Connection(sqlite3* db);
    std::unique_ptr<sqlite3, Close> db_;
    // Declared after the handle, so the kept statements are finalized before it closes.
    std::unique_ptr<Kept, FinalizeKept> kept_;
};

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; any failure of `body` or of the commit rolls the
// whole transaction back and is returned.
template <class F>
Status in_transaction(const Connection& conn, F&& body);

Status begin_immediate(const Connection& conn);
Status commit(const Connection& conn);
void rollback(const Connection& conn);

template <class F>
Status in_transaction(const Connection& conn, F&& body) {
    PELTO_TRY_STATUS(begin_immediate(conn));
    Status result = std::forward<F>(body)();
    if (result) result = commit(conn);
    if (!result) rollback(conn);
    return result;
}

// Runs one prepared statement `count` times in one transaction, binding run i with bind(stmt, i).
// When run i fails, the runs before it are committed and its failure is returned, so the outcome
// is the one of committing each run by itself, at the cost of a single commit.
template <class Bind>
Status update_each(const Connection& conn, std::string_view sql, size_t count, Bind&& bind) {
    if (count == 0) return ok();
    PELTO_TRY_STATUS(begin_immediate(conn));
    auto prepared = conn.prepare(sql);
    if (!prepared) {
        rollback(conn);
        return std::unexpected(std::move(prepared.error()));
    }
    Statement& stmt = *prepared;
    for (size_t i = 0; i < count; ++i) {
        stmt.reset();
        Status done = bind(stmt, i);
        if (done) done = stmt.run();
        if (!done) {
            if (!commit(conn)) rollback(conn);
            return done;
        }
    }
    Status committed = commit(conn);
    if (!committed) rollback(conn);
    return committed;
}

}  // namespace pelto::db::sql

namespace pelto::db::sql {

// The column reads are inline: a list of thousands of rows makes a dozen of them per row, and
// their successful path is a type check and a copy.

inline int Statement::column_type(int col) const {
    return sqlite3_column_type(stmt_.get(), col);
}

inline std::string_view Statement::raw_text(int col) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    const int size = sqlite3_column_bytes(stmt_.get(), col);
    return data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

[[gnu::always_inline]] inline Statement::Column Statement::column(int col) const {
    sqlite3_value* value = sqlite3_column_value(stmt_.get(), col);
    return {value, sqlite3_value_type(value)};
}

[[gnu::always_inline]] inline Result<int64_t> Statement::i64_of(int col, Column c) const {
    if (c.type != SQLITE_INTEGER) [[unlikely]]
        return std::unexpected(wrong_type(col, "integer", c.type));
    return sqlite3_value_int64(c.value);
}

[[gnu::always_inline]] inline Result<int32_t> Statement::i32_of(int col, Column c) const {
    const int64_t v = PELTO_TRY(i64_of(col, c));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) [[unlikely]]
        return std::unexpected(out_of_32_bits(col, v));
    return static_cast<int32_t>(v);
}

// The text of a text column, handed to `store` as a string_view when it is valid UTF-8 (the usual
// case, copied once into its place) or as a repaired std::string.
template <class Store>
[[gnu::always_inline]] inline Status Statement::store_text_of(int col, Column c, Store&& store) const {
    if (c.type != SQLITE_TEXT) [[unlikely]]
        return std::unexpected(wrong_type(col, "text", c.type));
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(c.value));
    const std::string_view t =
        data ? std::string_view(data, static_cast<size_t>(sqlite3_value_bytes(c.value))) : std::string_view();
    if (text::is_valid_utf8(t)) [[likely]] {
        store(t);
        return ok();
    }
    std::string repaired = PELTO_TRY(repaired_text(col, t));
    store(std::move(repaired));
    return ok();
}

[[gnu::always_inline]] inline Status Statement::read_text_of(int col, Column c, std::string& out) const {
    return store_text_of(col, c, [&out](auto&& t) { out = std::forward<decltype(t)>(t); });
}

[[gnu::always_inline]] inline Result<int64_t> Statement::i64(int col) const {
    return i64_of(col, column(col));
}

[[gnu::always_inline]] inline Result<int32_t> Statement::i32(int col) const {
    return i32_of(col, column(col));
}

[[gnu::always_inline]] inline Result<bool> Statement::flag(int col) const {
    return PELTO_TRY(i64(col)) != 0;
}

[[gnu::always_inline]] inline Result<std::optional<int32_t>> Statement::optional_i32(int col) const {
    const Column c = column(col);
    if (c.type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(i32_of(col, c));
}

[[gnu::always_inline]] inline Status Statement::read_text(int col, std::string& out) const {
    return read_text_of(col, column(col), out);
}

[[gnu::always_inline]] inline Status Statement::read_optional_text(int col, std::optional<std::string>& out) const {
    const Column c = column(col);
    if (c.type == SQLITE_NULL) {
        out.reset();
        return ok();
    }
    return store_text_of(col, c, [&out](auto&& t) { out.emplace(std::forward<decltype(t)>(t)); });
}

}  // namespace pelto::db::sql

namespace pelto::db::sql {

// Steps through every row of `stmt`, reading each with `read`: either into a record built in place
// (Statement, T& -> Status), which spares large records a move, or as a value (Statement ->
// Result<T>). The first row that fails to read ends the call with its error, so a list is never
// returned in part. `expected_rows` is a capacity hint (a query's limit).
template <class T, class Read>
Result<std::vector<T>> collect(Statement& stmt, Read&& read, size_t expected_rows = 0) {
    std::vector<T> rows;
    rows.reserve(expected_rows);
    while (PELTO_TRY(stmt.step())) {
        if constexpr (std::is_invocable_v<Read&, const Statement&, T&>) {
            PELTO_TRY_STATUS(read(stmt, rows.emplace_back()));
        } else {
            rows.push_back(PELTO_TRY(read(stmt)));
        }
    }
    return rows;
}

// The capacity worth reserving for a query with this LIMIT: none for "no limit" (negative), and
// never more than a list the UI plausibly asks for.
inline size_t rows_hint(int64_t limit) {
    return limit < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(limit, 20'000));
}

}  // namespace pelto::db::sql
