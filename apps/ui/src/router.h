#pragma once

// The command router: one for both transports (the WebKit message handler
// and the test bridge). A command's body gives a value or a rejection value;
// the router wraps either in the envelope both transports carry,
// {ok: true, value} or {ok: false, error}.
//
// A table gives each window label the commands it may call; anything else is
// refused with a plain text before a body runs. Bodies run on the host's
// main thread; an asynchronous one moves its work to the blocking pool and
// answers from there.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <asio/thread_pool.hpp>

#include "base/error.h"
#include "base/json.h"

namespace tulmo::ui {

// A command's value, or its rejection value (a text, or the core's error object).
using Reply = std::expected<base::Json, base::Json>;
using ReplyFn = std::function<void(Reply)>;

struct CommandCall {
    std::string label;
    base::Json args;
    ReplyFn reply;
};

using CommandBody = std::function<void(CommandCall)>;

class Router {
  public:
    explicit Router(std::size_t pool_threads = 4);
    ~Router();

    void add(std::string name, CommandBody body);
    // A body that answers at once with a value or an error text.
    void add_sync(std::string name, std::function<base::Result<base::Json>(const CommandCall&)> fn);
    // A body that runs on the blocking pool.
    void add_pooled(std::string name,
                    std::function<Reply(const std::string& label, base::Json args)> fn);
    // The commands window `label` may call.
    void allow(std::string label, std::set<std::string> commands);

    bool knows_label(std::string_view label) const;
    std::vector<std::string> labels() const;

    // Runs the command; `done` gets the reply (on the calling thread, or on a
    // pool thread for pooled bodies).
    void invoke(std::string_view label, std::string_view name, base::Json args, ReplyFn done);

    asio::thread_pool& pool() { return *m_pool; }

    static base::Json envelope(const Reply& reply);

  private:
    std::unique_ptr<asio::thread_pool> m_pool;
    std::map<std::string, CommandBody, std::less<>> m_commands;
    std::map<std::string, std::set<std::string>, std::less<>> m_table;
};

// Argument readers with the decoder's texts ("missing field `uri`").
base::Result<std::string> arg_string(const base::Json& args, std::string_view key);
base::Result<std::optional<std::string>> arg_optional_string(const base::Json& args,
                                                             std::string_view key);
base::Result<bool> arg_bool(const base::Json& args, std::string_view key);

}  // namespace tulmo::ui
