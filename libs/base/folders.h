#pragma once

// The core's folders and per-user names.
//
// Every function reads the environment afresh at each call; nothing is cached,
// so one run always gives the same answers (the core never changes its own
// environment) while tests can point them elsewhere.
//
// Linux meanings of the Windows variables:
//   %APPDATA%\Tulmo            -> $XDG_DATA_HOME/Tulmo, else ~/.local/share/Tulmo
//   %LOCALAPPDATA%\Tulmo\tools -> $XDG_DATA_HOME/Tulmo/tools, else ~/.local/share/Tulmo/tools
//   the user's temp folder     -> the per-user temporary folder below (never the
//                                 shared /tmp itself: /tmp is shared between users)
//   USERNAME                   -> USERNAME, else USER, else the password entry's
//                                 name, else "default" (USERNAME is usually unset)
//   the pipe \\.\pipe\NAME     -> a socket NAME in the per-user runtime folder;
//                                 TULMO_PIPE may also hold a full socket path (any
//                                 value holding '/')

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tulmo::base {

// The data folder: TULMO_DATA_DIR as given, else the Linux application-data
// folder joined with "Tulmo". Created (0700) with its missing parents at every
// call; a failure to create it is ignored and the path returned all the same.
std::filesystem::path resolve_data_dir();

// The tools folder: TULMO_TOOLS_DIR as given, else the data-home folder joined
// with "Tulmo/tools". Creates nothing.
std::filesystem::path resolve_tools_dir();

// The per-user suffix: every letter or digit in the Unicode sense kept, every
// other character replaced by one "_"; "default" when no user name is known or
// it is not valid UTF-8; empty when the name is set but empty.
std::string user_suffix();
// The suffix rule applied to a given source text.
std::string make_user_suffix(std::string_view source);

// The login name of the real user (the password entry), else USER, else
// empty: the name that the redaction of private texts takes out. (The
// per-user suffix reads USERNAME first, the login name is the account's.)
std::string login_name();

// The core pipe's name: TULMO_PIPE as given (ill-formed UTF-8 replaced), else
// "Tulmo.Core.<suffix>". See platform's socket layer for how a name becomes a
// socket path.
std::string resolve_pipe_name();

// Names of the objects shared with tulmo-ui (the Local\ prefix has no Linux
// counterpart: they live in the per-user runtime folder).
std::string quit_event_name();  // "Tulmo.Quit.<suffix>"
std::string show_event_name();  // "Tulmo.Show.<suffix>"
std::string ui_mutex_name();    // "Tulmo.UI.<suffix>"
// "Tulmo.Overlay.<user>.<pipe>": the user name (USERNAME, USER, the password
// entry) and TULMO_PIPE, each through the suffix rule, except that an unset
// value or one that is not valid UTF-8 gives the empty text. One overlay
// process per user and core.
std::string overlay_mutex_name();

// The per-user runtime folder: $XDG_RUNTIME_DIR/tulmo, else /tmp/tulmo-<uid>.
// Created 0700; refused when it is a symbolic link, not a folder, or owned by
// another user. A folder of ours with a wider mode is narrowed to 0700.
Result<std::filesystem::path> user_runtime_dir();

// The per-user temporary folder: $TMPDIR/tulmo-<uid>, else /tmp/tulmo-<uid>/tmp.
// Same checks as the runtime folder.
Result<std::filesystem::path> user_temp_dir();

// Creates `dir` (and missing parents, each 0700) and checks that it is a real
// folder owned by this user with no access for others. A refusal reads
// "kullanıcı klasörü güvenli değil: <dir>" with what is wrong and what to do
// as its cause; `variable`, when given, is the environment variable that
// chose the folder's place, named there as the other way out.
Status ensure_private_dir(const std::filesystem::path& dir, std::string_view variable = {});

// Creates missing folders of `dir` with mode 0700; existing ones are left as
// they are. Errors are ignored (the callers find out when they open a file).
void create_dirs_0700(const std::filesystem::path& dir);

// The value of an environment variable, or nothing when it is not set (a set,
// empty variable gives the empty text).
std::optional<std::string> env_var(const char* name);

}  // namespace tulmo::base
