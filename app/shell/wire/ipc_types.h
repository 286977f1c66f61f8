#pragma once
// What travels between the page and the command layer: the payload of a call, the answer a command
// gives, and the means to send that answer back.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/base/json.h"

namespace vellicor::shell {

// Raw bytes sent by the page instead of an argument object.
struct BytesPayload {
  std::string bytes;
};

// As a rule the argument object of the call (an empty object when the page passed none).
using Payload = std::variant<Json, BytesPayload>;

// One answer to a call: JSON text, raw bytes, or an error text that the page's promise rejects with.
struct Answer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string body;

  // A generic value: object keys arrive sorted at every depth.
  static Answer value(const Json& v) { return {Kind::json, dump_compact(v)}; }
  // A record written field by field in its declared order.
  static Answer record(const OrderedJson& v) { return {Kind::json, dump_compact(v)}; }
  static Answer null() { return {Kind::json, "null"}; }
  static Answer raw(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
  static Answer failure(std::string text) { return {Kind::error, std::move(text)}; }

  bool is_error() const { return kind == Kind::error; }
};

// Sends the one answer of a call back to the page. May be used from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void answer(Answer answer) = 0;
};

// One command call from the page.
struct Call {
  std::string name;
  Payload payload = Json::object();
  // The page load the call came from (a number the page chose); output channels named by the call
  // belong to it.
  std::uint64_t page_load = 0;
  std::unique_ptr<Responder> responder;
};

}  // namespace vellicor::shell
