#include "base/json.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"

namespace tulmo::base {
namespace {

// Builds the value tree from nlohmann's SAX events, so that depth and repeated
// keys are checked before anything deeper is built.
class DomBuilder {
  public:
    DomBuilder(Json& root, RepeatedKeys keys) : m_root(root), m_keys(keys) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) {
        // The lexer reports only text with a minus sign as signed; a zero among
        // them was "-0", which keeps its sign as a float.
        if (v == 0) return put(Json(-0.0));
        return put(Json(v));
    }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) { return refuse("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        auto& members = m_stack.back()->get_ref<Json::object_t&>();
        auto [it, inserted] = members.try_emplace(std::move(k));
        if (!inserted) {
            if (m_keys == RepeatedKeys::Refuse)
                return refuse(fmt::format("duplicate field `{}`", it->first));
            it->second = nullptr;  // the later value replaces the earlier one
        }
        m_slot = &it->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // nlohmann's text starts with "[json.exception.parse_error.101] "; the
        // rest names line, column and the token, with control bytes escaped.
        std::string_view what = ex.what();
        if (auto cut = what.find("] "); what.starts_with('[') && cut != std::string_view::npos)
            what.remove_prefix(cut + 2);
        return refuse(sanitize_utf8(what));
    }

    const std::string& error() const { return m_error; }

  private:
    bool put(Json v) {
        place(std::move(v));
        return true;
    }
    // Stores a finished or newly opened value where the parser stands.
    Json* place(Json v) {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        Json& top = *m_stack.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        *m_slot = std::move(v);
        return m_slot;
    }
    bool open(Json::value_t kind) {
        if (m_stack.size() >= kJsonMaxDepth)
            return refuse(fmt::format("nesting deeper than {} levels", kJsonMaxDepth));
        m_stack.push_back(place(Json(kind)));
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }
    bool refuse(std::string text) {
        if (m_error.empty()) m_error = std::move(text);
        return false;
    }

    Json& m_root;
    RepeatedKeys m_keys;
    std::vector<Json*> m_stack;
    Json* m_slot = nullptr;
    std::string m_error;
};

}  // namespace

Result<Json> parse_json(std::string_view text, RepeatedKeys keys) {
    Json root;
    DomBuilder builder(root, keys);
    try {
        if (Json::sax_parse(text.begin(), text.end(), &builder)) return root;
    } catch (const std::exception& e) {
        return fail(Error(sanitize_utf8(e.what())));
    }
    if (builder.error().empty()) return fail("JSON okunamadı");
    return fail(Error(builder.error()));
}

}  // namespace tulmo::base
