#include "shell/bridge.h"

#include "core/json.h"
#include "core/log.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <atomic>
#include <exception>

namespace pelto::shell {

namespace {

constexpr std::string_view local_origin = "pelto://localhost/";

std::string json_string(std::string_view s) {
    return json::to_text(json::Json(std::string(s)));
}

// The one answer of one call, whatever answers it (a command, a plugin, a failure on the way): the
// first delivery wins, a second is dropped with one line on standard error, and a call whose every
// reply handle is dropped unanswered is answered with an error when the last handle goes.
class OnceAnswer {
public:
    OnceAnswer(std::string command, Bridge::Answer answer, Bridge::Post to_ui)
        : command_(std::move(command)), answer_(std::move(answer)), to_ui_(std::move(to_ui)) {}
    ~OnceAnswer() {
        if (!done_.exchange(true)) post(envelope(fail(fmt::format("Command {} ended without an answer", command_))));
    }
    OnceAnswer(const OnceAnswer&) = delete;
    OnceAnswer& operator=(const OnceAnswer&) = delete;

    void deliver(std::string text) {
        if (done_.exchange(true)) {
            log::err("⚠️ Command {} answered twice; the second answer is dropped", command_);
            return;
        }
        post(std::move(text));
    }
    const std::string& command() const { return command_; }

private:
    void post(std::string text) {
        to_ui_([answer = answer_, text = std::move(text)] { answer(text); });
    }

    std::string command_;
    Bridge::Answer answer_;
    Bridge::Post to_ui_;
    std::atomic<bool> done_{false};
};

Result<json::Json> parse_args(const PageCall& call) {
    auto args = json::parse_strict(call.args);
    if (!args) return fail(fmt::format("invalid args for command `{}`: {}", call.command, args.error().message));
    return args;
}

std::optional<std::string> string_arg(const json::Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view message) {
    auto parsed = json::parse_strict(message);
    if (!parsed) return fail(parsed.error().message);
    const auto& v = *parsed;
    if (!v.is_array() || v.size() != 3 || !v[0].is_string() || !v[1].is_string() || !v[2].is_string())
        return fail("a page call is [token, name, args]");
    return PageCall{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>()};
}

std::string refusal_text(std::string_view command) {
    return fmt::format("Command {} not allowed", command);
}

std::string envelope(const Result<std::string>& value_json) {
    if (value_json) return R"({"ok":true,"value":)" + *value_json + "}";
    return R"({"ok":false,"error":)" + json_string(value_json.error().message) + "}";
}

std::string page_script(std::string_view token, std::string_view handler) {
    return fmt::format(R"js((function () {{
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'pelto')) return;
  const token = {token};
  const port = window.webkit.messageHandlers[{handler}];
  const post = port.postMessage.bind(port);
  const parse = JSON.parse, stringify = JSON.stringify;

  function invoke(name, args) {{
    let message;
    try {{
      message = stringify([token, String(name), stringify(args === undefined ? {{}} : args)]);
    }} catch (e) {{
      return Promise.reject(String(e));
    }}
    return post(message).then(function (text) {{
      const reply = parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    }});
  }}

  const listeners = new Map();
  function listen(event, handler) {{
    const name = String(event);
    const entry = {{ handler: handler }};
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(function unlisten() {{
      const set = listeners.get(name);
      if (set) set.delete(entry);
    }});
  }}
  function emit(event, payload) {{
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {{
      try {{ entry.handler({{ event: event, payload: payload }}); }} catch (e) {{ console.error(e); }}
    }}
  }}

  Object.defineProperty(window, 'pelto', {{ value: Object.freeze({{ invoke: invoke, listen: listen }}) }});
  Object.defineProperty(window, '__peltoEmit', {{ value: emit }});

  // Links meant for a new window open outside, in the person's own applications.
  document.addEventListener('click', function (e) {{
    const link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!link || link.target !== '_blank') return;
    const href = link.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    invoke('plugin:shell|open', {{ path: href }}).catch(function (err) {{ console.error('Failed to open link:', err); }});
  }}, true);
}})();
)js",
                       fmt::arg("token", json_string(token)), fmt::arg("handler", json_string(handler)));
}

std::string emit_script(std::string_view event, std::string_view payload_json) {
    return fmt::format("window.__peltoEmit && window.__peltoEmit({}, {});", json_string(event), payload_json);
}

std::string random_token() {
    unsigned char bytes[24];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

Bridge::Bridge(Shell& shell, Application& app, Options options)
    : shell_(shell), app_(app), options_(std::move(options)) {}

void Bridge::receive(std::string_view message, const Sender& sender, Answer answer) {
    auto call = parse_page_call(message);
    const bool accepted = call && !options_.token.empty() && call->token == options_.token && sender.main_view &&
                          sender.page_uri.starts_with(local_origin);
    if (!accepted) {
        answer(envelope(fail(refusal_text(call ? call->command : ""))));
        return;
    }
    auto once = std::make_shared<OnceAnswer>(call->command, std::move(answer), options_.to_ui);
    options_.to_worker([this, call = std::move(*call), once] {
        try {
            route(call, [once](Result<std::string> value) { once->deliver(envelope(value)); });
        } catch (const std::exception& e) {
            once->deliver(envelope(fail(fmt::format("Command {} failed: {}", call.command, e.what()))));
        } catch (...) {
            once->deliver(envelope(fail(fmt::format("Command {} failed", call.command))));
        }
    });
}

void Bridge::route(const PageCall& call, const std::function<void(Result<std::string>)>& done) {
    const std::string& name = call.command;
    if (!name.starts_with("plugin:")) {
        auto args = parse_args(call);
        if (!args) return done(fail(args.error().message));
        shell_.invoke(name, std::move(*args), [done](Result<std::string> value) { done(std::move(value)); });
        return;
    }

    if (name == "plugin:app|name") return done(json_string(app_.context().product_name));
    if (name == "plugin:app|version") return done(json_string(app_.context().version));
    if (name == "plugin:app|identifier") return done(json_string(app_.context().identifier));

    if (name == "plugin:window|show" || name == "plugin:window|set_focus") {
        // The page may bring back only its own window.
        auto args = parse_args(call);
        if (!args || string_arg(*args, "label") != "main") return done(fail(refusal_text(name)));
        auto window = app_.get_window("main");
        if (!window) return done(fail(refusal_text(name)));
        const Status status = name == "plugin:window|show" ? window->show() : window->set_focus();
        if (!status) return done(fail(status.error().message));
        return done(std::string("null"));
    }

    if (name == "plugin:shell|open") {
        auto args = parse_args(call);
        if (!args) return done(fail(args.error().message));
        auto path = string_arg(*args, "path");
        if (!path) return done(fail(fmt::format("invalid args `path` for command `open`: missing string")));
        if (auto opened = open_link(*path, options_.launch); !opened) return done(fail(opened.error().message));
        return done(std::string("null"));
    }

    done(fail(refusal_text(name)));
}

}  // namespace pelto::shell
