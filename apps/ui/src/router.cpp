#include "router.h"

#include <asio/post.hpp>
#include <fmt/format.h>

#include "base/json_read.h"

namespace tulmo::ui {

Router::Router(std::size_t pool_threads)
    : m_pool(std::make_unique<asio::thread_pool>(pool_threads)) {}

Router::~Router() { m_pool->join(); }

void Router::add(std::string name, CommandBody body) {
    m_commands[std::move(name)] = std::move(body);
}

void Router::add_sync(std::string name,
                      std::function<base::Result<base::Json>(const CommandCall&)> fn) {
    add(std::move(name), [fn = std::move(fn)](CommandCall call) {
        auto r = fn(call);
        if (r) {
            call.reply(std::move(*r));
        } else {
            call.reply(std::unexpected(base::Json(r.error().text())));
        }
    });
}

void Router::add_pooled(std::string name,
                        std::function<Reply(const std::string& label, base::Json args)> fn) {
    add(std::move(name), [this, fn = std::move(fn)](CommandCall call) {
        asio::post(*m_pool, [fn, call = std::move(call)]() mutable {
            call.reply(fn(call.label, std::move(call.args)));
        });
    });
}

void Router::allow(std::string label, std::set<std::string> commands) {
    m_table[std::move(label)] = std::move(commands);
}

bool Router::knows_label(std::string_view label) const { return m_table.contains(label); }

std::vector<std::string> Router::labels() const {
    std::vector<std::string> out;
    for (const auto& [label, cmds] : m_table) out.push_back(label);
    return out;
}

void Router::invoke(std::string_view label, std::string_view name, base::Json args, ReplyFn done) {
    auto row = m_table.find(label);
    if (row == m_table.end()) {
        done(std::unexpected(base::Json(fmt::format("bilinmeyen pencere: {}", label))));
        return;
    }
    auto body = m_commands.find(name);
    if (body == m_commands.end() || !row->second.contains(std::string(name))) {
        done(std::unexpected(base::Json(fmt::format("komut bu pencerede yok: {}", name))));
        return;
    }
    body->second(CommandCall{std::string(label), std::move(args), std::move(done)});
}

base::Json Router::envelope(const Reply& reply) {
    if (reply) return base::Json{{"ok", true}, {"value", *reply}};
    return base::Json{{"ok", false}, {"error", reply.error()}};
}

namespace {

base::Result<const base::Json*> member(const base::Json& args, std::string_view key) {
    if (!args.is_object()) return base::fail(base::json_invalid_type(args, "a map"));
    auto it = args.find(std::string(key));
    if (it == args.end()) return nullptr;
    return &*it;
}

}  // namespace

base::Result<std::string> arg_string(const base::Json& args, std::string_view key) {
    const base::Json* v = TULMO_TRY(member(args, key));
    if (!v) return base::fail(base::json_missing_field(key));
    if (!v->is_string()) return base::fail(base::json_invalid_type(*v, "a string"));
    return v->get<std::string>();
}

base::Result<std::optional<std::string>> arg_optional_string(const base::Json& args,
                                                             std::string_view key) {
    if (args.is_null()) return std::optional<std::string>();
    const base::Json* v = TULMO_TRY(member(args, key));
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return base::fail(base::json_invalid_type(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

base::Result<bool> arg_bool(const base::Json& args, std::string_view key) {
    const base::Json* v = TULMO_TRY(member(args, key));
    if (!v) return base::fail(base::json_missing_field(key));
    if (!v->is_boolean()) return base::fail(base::json_invalid_type(*v, "a boolean"));
    return v->get<bool>();
}

}  // namespace tulmo::ui
