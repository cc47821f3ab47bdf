#include "db/sqlite.h"

#include "core/text.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>

namespace pelto::db::sql {

namespace {

std::string_view storage_class(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "integer";
        case SQLITE_FLOAT:
            return "real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "blob";
        default:
            return "NULL";
    }
}

// SQLite takes a null data pointer as NULL, so empty texts and blobs need a real pointer.
constexpr char empty_bytes[1] = {0};

}  // namespace

// ---- Statement ----

void Statement::Finalize::operator()(sqlite3_stmt* s) const {
    if (!in_use) {
        sqlite3_finalize(s);
        return;
    }
    // Bound texts and blobs point into the caller's memory, which is gone after this.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    *in_use = false;
}

Error Statement::error() const {
    return Error{sqlite3_errmsg(db_)};
}

Error Statement::conversion(int col, std::string_view what) const {
    return Error{fmt::format("Conversion error in column {} `{}`: {}", col, column_name(col), what)};
}

Status Statement::bind(int index, const Value& value) {
    sqlite3_stmt* s = stmt_.get();
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) {
        rc = sqlite3_bind_null(s, index);
    } else if (auto* i = std::get_if<int64_t>(&value)) {
        rc = sqlite3_bind_int64(s, index, *i);
    } else if (auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(s, index, *d);
    } else if (auto* t = std::get_if<std::string_view>(&value)) {
        if (text::is_valid_utf8(*t)) {
            const char* data = t->empty() ? empty_bytes : t->data();
            rc = sqlite3_bind_text64(s, index, data, t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            const std::string valid = text::to_valid_utf8(*t);
            rc = sqlite3_bind_text64(s, index, valid.data(), valid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    } else {
        const Blob b = std::get<Blob>(value);
        const void* data = b.empty() ? static_cast<const void*>(empty_bytes) : b.data();
        rc = sqlite3_bind_blob64(s, index, data, b.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return std::unexpected(error());
    return ok();
}

Status Statement::bind_all(std::initializer_list<Value> values) {
    int index = 1;
    for (const Value& v : values) PELTO_TRY_STATUS(bind(index++, v));
    return ok();
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error());
}

Status Statement::run() {
    while (PELTO_TRY(step())) {
    }
    return ok();
}

void Statement::reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_.get());
}
int Statement::column_type(int col) const {
    return sqlite3_column_type(stmt_.get(), col);
}

std::string Statement::column_name(int col) const {
    const char* name = sqlite3_column_name(stmt_.get(), col);
    return name ? name : "";
}

Result<int64_t> Statement::i64(int col) const {
    return i64_of(col, column_type(col));
}

Result<int64_t> Statement::i64_of(int col, int type) const {
    if (type != SQLITE_INTEGER)
        return std::unexpected(conversion(col, fmt::format("expected integer, found {}", storage_class(type))));
    return sqlite3_column_int64(stmt_.get(), col);
}

Result<int32_t> Statement::i32(int col) const {
    return i32_of(col, column_type(col));
}

Result<int32_t> Statement::i32_of(int col, int type) const {
    const int64_t v = PELTO_TRY(i64_of(col, type));
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::unexpected(conversion(col, fmt::format("integer {} out of range for a 32-bit field", v)));
    return static_cast<int32_t>(v);
}

Result<uint64_t> Statement::u64(int col) const {
    const int64_t v = PELTO_TRY(i64(col));
    if (v < 0) return std::unexpected(conversion(col, fmt::format("integer {} out of range for an unsigned field", v)));
    return static_cast<uint64_t>(v);
}

Result<bool> Statement::flag(int col) const {
    return PELTO_TRY(i64(col)) != 0;
}

Result<std::string> Statement::text(int col) const {
    return text_of(col, column_type(col));
}

// The strict text read for a column whose storage class the caller has already asked for, so a
// nullable column costs one type lookup, not two.
Result<std::string> Statement::text_of(int col, int type) const {
    std::string out;
    PELTO_TRY_STATUS(read_text_of(col, type, out));
    return out;
}

Status Statement::read_text(int col, std::string& out) const {
    return read_text_of(col, column_type(col), out);
}

Status Statement::read_optional_text(int col, std::optional<std::string>& out) const {
    const int type = column_type(col);
    if (type == SQLITE_NULL) {
        out.reset();
        return ok();
    }
    return read_text_of(col, type, out.emplace());
}

Status Statement::read_text_of(int col, int type, std::string& out) const {
    if (type != SQLITE_TEXT)
        return std::unexpected(conversion(col, fmt::format("expected text, found {}", storage_class(type))));
    const std::string_view t = raw_text(col);
    if (text::is_valid_utf8(t)) {
        out.assign(t);
        return ok();
    }
    if (!replace_invalid_utf8_) return std::unexpected(conversion(col, "text is not valid UTF-8"));
    out = text::to_valid_utf8(t);
    return ok();
}

Result<Bytes> Statement::blob(int col) const {
    const int type = column_type(col);
    if (type != SQLITE_BLOB)
        return std::unexpected(conversion(col, fmt::format("expected blob, found {}", storage_class(type))));
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), col));
    const int size = sqlite3_column_bytes(stmt_.get(), col);
    return Bytes(data, data + size);
}

Result<std::optional<int64_t>> Statement::optional_i64(int col) const {
    const int type = column_type(col);
    if (type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(i64_of(col, type));
}

Result<std::optional<int32_t>> Statement::optional_i32(int col) const {
    const int type = column_type(col);
    if (type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(i32_of(col, type));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
    const int type = column_type(col);
    if (type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(text_of(col, type));
}

Result<std::optional<float>> Statement::optional_f32(int col) const {
    switch (column_type(col)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_FLOAT:
            return static_cast<float>(sqlite3_column_double(stmt_.get(), col));
        case SQLITE_INTEGER:
            return static_cast<float>(sqlite3_column_int64(stmt_.get(), col));
        default:
            return std::unexpected(
                conversion(col, fmt::format("expected real, found {}", storage_class(column_type(col)))));
    }
}

std::string_view Statement::raw_text(int col) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    const int size = sqlite3_column_bytes(stmt_.get(), col);
    return data ? std::string_view(data, static_cast<size_t>(size)) : std::string_view();
}

// ---- Connection ----

struct Connection::Kept {
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool in_use = false;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Node-based, so an entry's `in_use` stays where its statements point while others are added.
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> statements;
};

void Connection::FinalizeKept::operator()(Kept* kept) const {
    for (auto& [text, entry] : kept->statements) sqlite3_finalize(entry.stmt);
    delete kept;
}

Connection::Connection(sqlite3* db) : db_(db), kept_(new Kept) {}

void Connection::Close::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection conn(raw);  // owns the handle from here, even a half-open one
    if (rc != SQLITE_OK) {
        if (!raw) return fail(sqlite3_errstr(rc));
        return fail(sqlite3_errmsg(raw));
    }
    return conn;
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    Statement statement(db_.get(), stmt);
    if (rc != SQLITE_OK) return fail(last_error());
    return statement;
}

Result<Statement> Connection::prepare_kept(std::string_view sql) const {
    auto found = kept_->statements.find(sql);
    if (found == kept_->statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = last_error();
            sqlite3_finalize(stmt);
            return fail(std::move(message));
        }
        found = kept_->statements.emplace(std::string(sql), Kept::Entry{stmt, false}).first;
    }
    Kept::Entry& entry = found->second;
    if (entry.in_use) return prepare(sql);
    entry.in_use = true;
    return Statement(db_.get(), entry.stmt, &entry.in_use);
}

Result<int64_t> Connection::execute(std::string_view sql, std::initializer_list<Value> params) const {
    Statement stmt = PELTO_TRY(prepare(sql));
    PELTO_TRY_STATUS(stmt.bind_all(params));
    PELTO_TRY_STATUS(stmt.run());
    return changes();
}

Result<int64_t> Connection::query_i64(std::string_view sql, std::initializer_list<Value> params) const {
    Statement stmt = PELTO_TRY(prepare(sql));
    PELTO_TRY_STATUS(stmt.bind_all(params));
    if (!PELTO_TRY(stmt.step())) return fail(std::string(no_rows_text));
    return stmt.i64(0);
}

Result<int32_t> Connection::query_i32(std::string_view sql, std::initializer_list<Value> params) const {
    Statement stmt = PELTO_TRY(prepare(sql));
    PELTO_TRY_STATUS(stmt.bind_all(params));
    if (!PELTO_TRY(stmt.step())) return fail(std::string(no_rows_text));
    return stmt.i32(0);
}

int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_.get());
}
int64_t Connection::changes() const {
    return sqlite3_changes64(db_.get());
}
std::string Connection::last_error() const {
    return sqlite3_errmsg(db_.get());
}

// ---- Transactions ----

Status begin_immediate(const Connection& conn) {
    PELTO_TRY(conn.execute("BEGIN IMMEDIATE"));
    return ok();
}

Status commit(const Connection& conn) {
    PELTO_TRY(conn.execute("COMMIT"));
    return ok();
}

void rollback(const Connection& conn) {
    // Fails harmlessly when SQLite already rolled back on its own (a full disk, for example).
    (void)conn.execute("ROLLBACK");
}

}  // namespace pelto::db::sql
