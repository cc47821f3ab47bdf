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

// SQLite tells that an added column is there already only in its message text, so its kind is
// read from that text here, once.
Error store_error(std::string message) {
    const ErrorKind kind =
        message.starts_with("duplicate column name") ? ErrorKind::AlreadyExists : ErrorKind::Database;
    return Error{std::move(message), kind};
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
    return store_error(sqlite3_errmsg(db_));
}

Error Statement::conversion(int col, std::string_view what) const {
    return Error{fmt::format("Conversion error in column {} `{}`: {}", col, column_name(col), what),
                 ErrorKind::Database};
}

Error Statement::wrong_type(int col, std::string_view expected, int type) const {
    return conversion(col, fmt::format("expected {}, found {}", expected, storage_class(type)));
}

Error Statement::out_of_32_bits(int col, int64_t value) const {
    return conversion(col, fmt::format("integer {} out of range for a 32-bit field", value));
}

// A text that is not valid UTF-8 fails the read, or is repaired for a statement that asked so.
Result<std::string> Statement::repaired_text(int col, std::string_view text) const {
    if (!replace_invalid_utf8_) return std::unexpected(conversion(col, "text is not valid UTF-8"));
    return text::to_valid_utf8(text);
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

std::string Statement::column_name(int col) const {
    const char* name = sqlite3_column_name(stmt_.get(), col);
    return name ? name : "";
}

Result<uint64_t> Statement::u64(int col) const {
    const int64_t v = PELTO_TRY(i64(col));
    if (v < 0) return std::unexpected(conversion(col, fmt::format("integer {} out of range for an unsigned field", v)));
    return static_cast<uint64_t>(v);
}

Result<std::string> Statement::text(int col) const {
    return text_of(col, column(col));
}

// The strict text read for a column already looked up, so a nullable column is looked up once.
Result<std::string> Statement::text_of(int col, Column c) const {
    std::string out;
    PELTO_TRY_STATUS(read_text_of(col, c, out));
    return out;
}

Result<Bytes> Statement::blob(int col) const {
    const int type = column_type(col);
    if (type != SQLITE_BLOB) return std::unexpected(wrong_type(col, "blob", type));
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_.get(), col));
    const int size = sqlite3_column_bytes(stmt_.get(), col);
    return Bytes(data, data + size);
}

Result<std::optional<int64_t>> Statement::optional_i64(int col) const {
    const Column c = column(col);
    if (c.type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(i64_of(col, c));
}

Result<std::optional<std::string>> Statement::optional_text(int col) const {
    const Column c = column(col);
    if (c.type == SQLITE_NULL) return std::nullopt;
    return PELTO_TRY(text_of(col, c));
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
            return std::unexpected(wrong_type(col, "real", column_type(col)));
    }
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
        if (!raw) return std::unexpected(store_error(sqlite3_errstr(rc)));
        return std::unexpected(store_error(sqlite3_errmsg(raw)));
    }
    return conn;
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    Statement statement(db_.get(), stmt);
    if (rc != SQLITE_OK) return std::unexpected(last_error());
    return statement;
}

Result<Statement> Connection::prepare_kept(std::string_view sql) const {
    auto found = kept_->statements.find(sql);
    if (found == kept_->statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            Error error = last_error();
            sqlite3_finalize(stmt);
            return std::unexpected(std::move(error));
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
    if (!PELTO_TRY(stmt.step())) return fail(std::string(no_rows_text), ErrorKind::Database);
    return stmt.i64(0);
}

Result<int32_t> Connection::query_i32(std::string_view sql, std::initializer_list<Value> params) const {
    Statement stmt = PELTO_TRY(prepare(sql));
    PELTO_TRY_STATUS(stmt.bind_all(params));
    if (!PELTO_TRY(stmt.step())) return fail(std::string(no_rows_text), ErrorKind::Database);
    return stmt.i32(0);
}

int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_.get());
}
int64_t Connection::changes() const {
    return sqlite3_changes64(db_.get());
}
Error Connection::last_error() const {
    return store_error(sqlite3_errmsg(db_.get()));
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
