#include "core/base/json.h"

#include <set>
#include <vector>

namespace vellicor {

namespace {

// Thrown from the parser's callback to stop at once: nothing deeper than the limit is ever built.
struct TooDeep {};

constexpr auto kReplace = nlohmann::json::error_handler_t::replace;

template <typename J>
std::expected<J, std::string> parse_strict_impl(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark before JSON"));

  // One key set per open object; arrays push an empty marker so depths line up.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  bool has_duplicate = false;
  auto callback = [&](int depth, typename J::parse_event_t event, J& parsed) -> bool {
    using E = typename J::parse_event_t;
    switch (event) {
      case E::array_start:
        if (depth >= kMaxJsonDepth) throw TooDeep{};
        break;
      case E::object_start:
        if (depth >= kMaxJsonDepth) throw TooDeep{};
        open.emplace_back();
        break;
      case E::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key:
        if (!open.empty() && parsed.is_string()) {
          const auto& key = parsed.template get_ref<const std::string&>();
          if (!open.back().insert(key).second && !has_duplicate) {
            has_duplicate = true;
            duplicate = key;
          }
        }
        break;
      default: break;
    }
    return true;
  };
  J value;
  try {
    value = J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const TooDeep&) {
    return std::unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (has_duplicate) return std::unexpected("duplicate key \"" + duplicate + "\"");
  return value;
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
