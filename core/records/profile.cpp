/*
 * Converts sign-in profiles and their states to JSON, and states to a debug text. One template for
 * each type writes both JSON forms, so they hold the same members. Reading a profile stops at the
 * first bad field and returns its message. The debug text passes its values through append_quoted,
 * which keeps printable characters and escapes those that would be invisible or would join their
 * neighbour.
 */
#include "core/records/profile.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "core/base/text.h"
#include "core/base/try.h"
#include "core/records/json_read.h"

namespace vellicor::records {

using detail::not_an_object;
using detail::required_string;

std::expected<LoginProfile, std::string> login_profile_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected(not_an_object("a profile"));
  LoginProfile profile;
  // Read as text first, because the table below points to strings while `dir` is a path.
  std::string dir;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"id", &profile.id}, {"provider", &profile.provider}, {"label", &profile.label}, {"dir", &dir}};
  // The table's order decides which fault is reported: with "provider" and "dir" both missing, the
  // message names "provider".
  for (const auto& [key, field] : texts) {
    auto text = VELLICOR_TRY(required_string(value, key));
    *field = std::move(text);
  }
  profile.dir = std::move(dir);
  return profile;
}

namespace {

template <typename J>
J profile_json(const LoginProfile& profile) {
  J j = J::object();
  j["id"] = profile.id;
  j["provider"] = profile.provider;
  j["label"] = profile.label;
  j["dir"] = profile.dir.string();
  return j;
}

// "state" first, then the variant's fields in declared order.
template <typename J>
J status_json(const ProfileStatus& status) {
  J j = J::object();
  j["state"] = name_of(status.state());
  // Unknown, Checking and SignedOut carry no fields, so they match no branch and stay with "state"
  // alone.
  if (const auto* s = status.get_if<ProfileStatus::SignedIn>()) {
    j["method"] = s->method;
    // Both sides are wrapped in J to give the conditional one type. A missing account is written
    // as null, not left out.
    j["account"] = s->account ? J(*s->account) : J(nullptr);
  } else if (const auto* u = status.get_if<ProfileStatus::Unsupported>()) {
    j["reason"] = u->reason;
  } else if (const auto* e = status.get_if<ProfileStatus::Error>()) {
    j["message"] = e->message;
  }
  return j;
}

// Characters that a debug text shows as an escape rather than as themselves: the general categories
// Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs (the plain space excepted), and grapheme extenders such as
// combining accents, which would otherwise attach to the quotation mark before them.
bool shown_as_escape(char32_t cp) {
  const auto c = static_cast<UChar32>(cp);
  // Tested before the category, because a combining accent such as U+0301 is a nonspacing mark,
  // which the switch below would let through.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  // The plain space is itself a space separator, so it must leave before the switch; U+00A0 goes
  // on and is escaped.
  if (cp == U' ') return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return true;
    default: return false;
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The loop has no step of its own and relies on this call to move `pos` forward. Where no
    // character can be decoded, U+FFFD takes its place.
    const char32_t cp = decode_utf8(text, pos).value_or(U'\uFFFD');
    switch (cp) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (shown_as_escape(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
}

}  // namespace

OrderedJson to_ordered_json(const LoginProfile& profile) { return profile_json<OrderedJson>(profile); }
Json to_json(const LoginProfile& profile) { return profile_json<Json>(profile); }

std::string_view name_of(ProfileState state) {
  switch (state) {
    case ProfileState::unknown: return "unknown";
    case ProfileState::checking: return "checking";
    case ProfileState::signed_out: return "signed_out";
    case ProfileState::signed_in: return "signed_in";
    case ProfileState::unsupported: return "unsupported";
    case ProfileState::error: return "error";
  }
  return "unknown";
}

Json to_json(const ProfileStatus& status) { return status_json<Json>(status); }
OrderedJson to_ordered_json(const ProfileStatus& status) { return status_json<OrderedJson>(status); }

std::string debug_text(const ProfileStatus& status) {
  std::string out;
  switch (status.state()) {
    // States without fields return at once; those with fields break out of the switch to receive
    // the closing brace after it.
    case ProfileState::unknown: return "Unknown";
    case ProfileState::checking: return "Checking";
    case ProfileState::signed_out: return "SignedOut";
    case ProfileState::signed_in: {
      // The dereference holds because state() is the variant's index: signed_in is 3 and SignedIn
      // is alternative 3. Reordering only one of the two lists would make get_if return null here.
      const auto& s = *status.get_if<ProfileStatus::SignedIn>();
      out = "SignedIn { method: ";
      append_quoted(out, s.method);
      out += ", account: ";
      if (s.account) {
        out += "Some(";
        append_quoted(out, *s.account);
        out += ')';
      } else {
        out += "None";
      }
      break;
    }
    case ProfileState::unsupported:
      out = "Unsupported { reason: ";
      append_quoted(out, status.get_if<ProfileStatus::Unsupported>()->reason);
      break;
    case ProfileState::error:
      out = "Error { message: ";
      append_quoted(out, status.get_if<ProfileStatus::Error>()->message);
      break;
  }
  out += " }";
  return out;
}

}  // namespace vellicor::records
