#include "commands/command_fixture.h"

#include "commands/answer.h"
#include "commands/dispatch.h"
#include "support/store_access.h"

#include <algorithm>
#include <chrono>

namespace pelto::commands::testing {

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << (o.ok ? "answer " : "error ") << o.text;
}

Outcome text_answer(std::string_view text) {
    return answer(Answer::text(text).json());
}

namespace {

// Whether an answer is the kind of value its row declares: the web UI is type-checked against the
// declaration, so an answer of another kind would reach code written for the declared one.
bool is_declared_kind(AnswerType type, const json::Json& value) {
    switch (type) {
        case AnswerType::string:
            return value.is_string();
        case AnswerType::boolean:
            return value.is_boolean();
        case AnswerType::number:
            return value.is_number_integer();
        case AnswerType::null:
            return value.is_null();
        case AnswerType::activities:
            return value.is_array() && std::ranges::all_of(value, [](const json::Json& v) { return v.is_object(); });
    }
    return false;
}

}  // namespace

// ---- FakeWindow ----

Status FakeWindow::show() {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(*failure_);
    visible_ = true;
    return ok();
}

Status FakeWindow::set_focus() {
    std::lock_guard lock(mutex_);
    if (failure_) return fail(*failure_);
    focused_ = true;
    return ok();
}

Status FakeWindow::hide() {
    std::lock_guard lock(mutex_);
    visible_ = false;
    focused_ = false;
    return ok();
}

bool FakeWindow::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

bool FakeWindow::focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

void FakeWindow::fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
}

// ---- FakeApplication ----

void FakeApplication::exit(int code) {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
}

std::shared_ptr<shell::Window> FakeApplication::get_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    if (label != "main") return nullptr;
    return main_;
}

Status FakeApplication::emit(std::string_view event, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload_json)});
    return ok();
}

std::shared_ptr<FakeWindow> FakeApplication::add_main_window() {
    std::lock_guard lock(mutex_);
    main_ = std::make_shared<FakeWindow>();
    return main_;
}

std::vector<FakeApplication::Event> FakeApplication::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<int> FakeApplication::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

// ---- CommandTest ----

struct CommandTest::Record {
    std::string name;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<Outcome> answers;
    std::vector<std::thread::id> repliers;
};

namespace {

db::Database open_store(const std::filesystem::path& path) {
    auto db = db::Database::open(path.string());
    if (!db) throw std::runtime_error("cannot open the test store: " + db.error().message);
    return std::move(*db);
}

}  // namespace

CommandTest::CommandTest()
    : env_({{"HOME", (dir_ / "home").string()},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"TZ", std::nullopt}}) {
    std::filesystem::create_directories(dir_ / "home");
    use_config(config_);
}

CommandTest::~CommandTest() = default;

void CommandTest::use_config(config::Config config) {
    config_ = std::move(config);
    db::Database db = open_store(dir_ / "pelto.db");
    // The store's own "now" (setting times, clean-up cut-offs) follows the test's clock.
    db.set_now_source([clock = clock_] { return clock->now_utc(); });
    app::AppParts parts{
        .db = std::move(db),
        .config = config_,
        .supabase = supabase::SupabaseClient("https://project.supabase.invalid", "anon"),
        .clock = clock_,
        .tracker = tracker_.share(),
        .make_tracker = [this] { return tracker_.share(); },
        .make_screen_source = [this] { return screen_.share(); },
        .check_window_access = [this] { return window_access_; },
        .check_screen_capture = [this] { return screen_access_; },
    };
    if (adjust_parts_) adjust_parts_(parts);
    state_ = app::make_app_state(std::move(parts));
}

void CommandTest::use_supabase(const std::string& supabase_url, const std::string& geolocation_url,
                               std::chrono::milliseconds total) {
    adjust_parts_ = [=](app::AppParts& parts) {
        parts.http.connect_timeout = std::chrono::seconds(2);
        parts.http.total_timeout = total;
        parts.supabase = supabase::SupabaseClient(supabase_url, "anon", parts.http, geolocation_url);
    };
    use_config(config_);
}

void CommandTest::TearDown() {
    // As the end of the process does: the loops and commands a test started end, and their
    // threads are joined, before the fixture's clock, tracker, folder and environment go.
    EXPECT_TRUE(state_->end_loops(std::chrono::seconds(20))) << "a loop or command still runs at the end of the test";
    // Every call of the test must have been answered exactly once by now.
    std::lock_guard records(records_mutex_);
    for (const auto& record : records_) {
        std::lock_guard lock(record->mutex);
        EXPECT_EQ(record->answers.size(), 1u)
            << "call of " << record->name << " answered " << record->answers.size() << " times";
    }
}

Delivery CommandTest::deliver(std::string_view name, const json::Json& args, std::optional<std::vector<uint8_t>> bytes,
                              const Bindings* bindings) {
    auto record = std::make_shared<Record>();
    record->name = std::string(name);
    {
        std::lock_guard records(records_mutex_);
        records_.push_back(record);
    }

    shell::Invocation call{
        .command = std::string(name),
        .args = bytes ? json::Json() : args,
        .reply =
            [record](Result<std::string> r) {
                std::lock_guard lock(record->mutex);
                record->answers.push_back(r ? Outcome{true, std::move(*r)} : Outcome{false, r.error().message});
                record->repliers.push_back(std::this_thread::get_id());
                record->answered.notify_all();
            },
        .app = with_app_ ? &app_ : nullptr,
        .bytes = std::move(bytes),
    };

    Delivery d;
    d.caller = std::this_thread::get_id();
    const shell::CommandHandler dispatch = bindings ? make_dispatcher(state_, *bindings) : make_dispatcher(state_);
    d.handled = dispatch(call);
    std::unique_lock lock(record->mutex);
    d.answered_before_return = !record->answers.empty();
    if (d.handled) {
        // A real-time limit only as a failure bound: answers normally come at once. It outlasts the
        // longest network time-out a test sets (a 40 MB reply read whole in the sanitizer builds).
        record->answered.wait_for(lock, std::chrono::seconds(60), [&] { return !record->answers.empty(); });
    }
    d.answers = record->answers;
    d.repliers = record->repliers;
    if (const CommandRow* row = find_command(name); row && !bindings) {
        for (const Outcome& o : d.answers) {
            if (!o.ok) continue;
            auto value = json::parse_strict(o.text);
            EXPECT_TRUE(value && is_declared_kind(row->answer, *value))
                << name << " answered " << o.text << ", not the kind of value its row declares";
        }
    }
    if (!d.handled) {
        // Not taken: nothing may answer it, and the shell's rejection is not the fixture's to check.
        EXPECT_TRUE(record->answers.empty()) << name << " was refused and answered";
        record->answers.push_back(Outcome{});  // counts as its one answer for TearDown
    }
    return d;
}

Outcome CommandTest::call_json(std::string_view name, const json::Json& args) {
    const Delivery d = deliver(name, args);
    EXPECT_TRUE(d.handled) << name << " was not taken by the dispatcher";
    if (d.answers.size() != 1) {
        ADD_FAILURE() << name << " answered " << d.answers.size() << " times";
        return error("<no answer>");
    }
    return d.answers.front();
}

Outcome CommandTest::call(std::string_view name, std::string_view args_json) {
    auto args = json::parse_strict(args_json);
    if (!args) {
        ADD_FAILURE() << "bad test arguments " << args_json << ": " << args.error().message;
        return error("<bad arguments>");
    }
    return call_json(name, *args);
}

Outcome CommandTest::call_bytes(std::string_view name, std::vector<uint8_t> bytes) {
    const Delivery d = deliver(name, json::Json(), std::move(bytes));
    EXPECT_TRUE(d.handled) << name << " was not taken by the dispatcher";
    if (d.answers.size() != 1) {
        ADD_FAILURE() << name << " answered " << d.answers.size() << " times";
        return error("<no answer>");
    }
    return d.answers.front();
}

int64_t CommandTest::exec(std::string_view sql, std::initializer_list<db::sql::Value> params) {
    auto done = state_->db->with([&](db::Database& db) { return connection_of(db).execute(sql, params); });
    EXPECT_TRUE(done) << sql << ": " << done.error().message;
    return done.value_or(-1);
}

int64_t CommandTest::count(std::string_view sql) {
    auto n = state_->db->with([&](db::Database& db) { return connection_of(db).query_i64(sql); });
    EXPECT_TRUE(n) << sql << ": " << n.error().message;
    return n.value_or(-1);
}

std::optional<std::string> CommandTest::setting(std::string_view key) {
    auto value = state_->db->with([&](db::Database& db) { return db.get_setting(key); });
    EXPECT_TRUE(value) << value.error().message;
    return value.value_or(std::nullopt);
}

}  // namespace pelto::commands::testing
