#pragma once

// The developer commands of tulmo-devtool: one function per subcommand, each
// in its own file, listed in main.cpp's table. A command gets the arguments
// after its name, prints its results on standard output and returns the exit
// code; errors go to standard error as "Hata: " and the error chain.

#include <span>
#include <string_view>

#include "base/error.h"

namespace tulmo::devtool {

using Args = std::span<const std::string_view>;

int cmd_decode(Args args);
int cmd_export(Args args);
int cmd_resample(Args args);
int cmd_loudness(Args args);
int cmd_mix(Args args);
int cmd_effects(Args args);
int cmd_trim(Args args);
int cmd_http(Args args);
int cmd_download(Args args);
int cmd_sha256(Args args);
int cmd_classify(Args args);
int cmd_verify(Args args);
int cmd_extract(Args args);
int cmd_vc(Args args);
int cmd_vc_info(Args args);
int cmd_voice_block(Args args);
int cmd_voice_chain(Args args);
int cmd_tts(Args args);
int cmd_stt(Args args);
int cmd_stt_install(Args args);
int cmd_clipboard(Args args);
int cmd_hardware(Args args);
int cmd_translate(Args args);

// Prints "Hata: <text>" on standard error and returns 1.
int report(const base::Error& error);
// Prints the usage line of a command on standard error and returns 2.
int usage(std::string_view line);

}  // namespace tulmo::devtool
