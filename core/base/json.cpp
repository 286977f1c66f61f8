#include "core/base/json.h"

#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vellicor {

namespace {

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

// Builds the value from the parser's events, in time linear in the text: each value is placed once,
// into the innermost open array or the member its key made. A repeated key or one level of nesting
// too many stops the parser at once, so nothing beyond that point is read or built.
template <typename J>
class StrictBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(number_integer_t value) { return place(value); }
  bool number_unsigned(number_unsigned_t value) { return place(value); }
  bool number_float(number_float_t value, const string_t&) { return place(value); }
  bool string(string_t& value) { return place(std::move(value)); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& key) {
    auto& members = open_.back()->template get_ref<typename J::object_t&>();
    if constexpr (std::is_same_v<J, OrderedJson>) {
      // Members keep their order in a vector, whose own look-up is linear: the names go into a set.
      if (!names_.back().insert(key).second) return fail("duplicate key \"" + key + "\"");
      members.emplace_back(std::move(key), nullptr);
      member_ = &members.back().second;
    } else {
      const auto [at, inserted] = members.try_emplace(std::move(key));
      if (!inserted) return fail("duplicate key \"" + at->first + "\"");
      member_ = &at->second;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    if (error_.empty()) error_ = error.what();
    return false;
  }

  J take_value() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string error) {
    error_ = std::move(error);
    return false;
  }

  // Stores the value where the next one goes and gives its address.
  template <typename V>
  J* put(V&& value) {
    if (open_.empty()) {
      root_ = J(std::forward<V>(value));
      return &root_;
    }
    if (J* open = open_.back(); open->is_array()) {
      auto& items = open->template get_ref<typename J::array_t&>();
      items.emplace_back(std::forward<V>(value));
      return &items.back();
    }
    *member_ = J(std::forward<V>(value));
    return member_;
  }

  template <typename V>
  bool place(V&& value) {
    put(std::forward<V>(value));
    return true;
  }

  // A new array or object; the containers around it stay untouched until it is closed, so the
  // addresses kept of the open ones stay valid.
  bool open(J empty) {
    if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    J* made = put(std::move(empty));
    open_.push_back(made);
    if constexpr (std::is_same_v<J, OrderedJson>) {
      if (made->is_object()) names_.emplace_back();
    }
    return true;
  }

  bool close() {
    if constexpr (std::is_same_v<J, OrderedJson>) {
      if (open_.back()->is_object()) names_.pop_back();
    }
    open_.pop_back();
    return true;
  }

  J root_;
  std::vector<J*> open_;                                // the open arrays and objects, outermost first
  J* member_ = nullptr;                                 // the member named by the last key
  std::vector<std::unordered_set<std::string>> names_;  // OrderedJson: the names of each open object
  std::string error_;
};

template <typename J>
std::expected<J, std::string> parse_strict_impl(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before JSON"));
  // The parser takes a NUL byte for the end of the text, and JSON has no place for one (inside a
  // string it is written \u0000).
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte in JSON"));
  StrictBuilder<J> builder;
  const bool parsed = J::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false);
  if (!parsed) return std::unexpected(builder.error().empty() ? std::string("not JSON") : builder.error());
  return builder.take_value();
}

}  // namespace

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_compact(const OrderedJson& value) { return value.dump(-1, ' ', false, kReplace); }
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, kReplace); }
std::string dump_pretty(const OrderedJson& value) { return value.dump(2, ' ', false, kReplace); }

std::expected<Json, std::string> parse_strict(std::string_view text) { return parse_strict_impl<Json>(text); }
std::expected<OrderedJson, std::string> parse_strict_ordered(std::string_view text) {
  return parse_strict_impl<OrderedJson>(text);
}

}  // namespace vellicor
