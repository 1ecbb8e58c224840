// The headers most of the tree's sources include, precompiled once per tree
// (TULMO_PCH): parsing the JSON library alone takes about four seconds a file
// here, fmt and the standard library's filesystem, chrono and thread about as
// much again. Only widely used, side-effect-free headers belong here.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
