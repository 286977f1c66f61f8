// libFuzzer target for one hook request: the bytes a client sends, through the reader, the checks,
// both roads and the reply. The first input byte picks how many bytes each read hands out.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/hooks/handle_request.h"
#include "core/hooks/test_memory_stream.h"

using vellicor::approvals::ApprovalRegistry;
using vellicor::hooks::handle_hook_request;
using vellicor::hooks::HookContext;
using vellicor::hooks::HookRegistrations;
using vellicor::hooks::HookSession;
using vellicor::hooks::MemoryStream;
using vellicor::records::event_channel;
using vellicor::records::EventSender;

namespace {

std::shared_ptr<HookRegistrations> fuzz_registrations() {
  auto registrations = std::make_shared<HookRegistrations>();
  registrations->put("s1", HookSession{"tok", {"Agent", "claude", "p", "Project", "Work"}});
  return registrations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto registrations = fuzz_registrations();
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64 * 64;
  auto [tx, rx] = event_channel();
  HookContext context{registrations, std::make_shared<ApprovalRegistry>(std::optional<EventSender>(tx)),
                      std::optional<EventSender>(tx), std::chrono::milliseconds(0)};
  MemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
  handle_hook_request(stream, context);
  while (rx.try_recv()) {
  }
  return 0;
}
