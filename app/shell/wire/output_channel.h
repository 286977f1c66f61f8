#pragma once
// An output channel: a one-way message channel that the page created and named in a command's
// arguments as "__CHANNEL__:<n>". Each send is one binary message. Channel numbers belong to one
// page load: after the page has reloaded, sends on an old channel go nowhere.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellicor::shell {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Carries channel messages to the page. The desktop host implements it; tests record.
// May be called from any thread; never waits for the page.
class ChannelTransport {
 public:
  virtual ~ChannelTransport() = default;
  // False when the message cannot be delivered (the window is gone).
  virtual bool send(std::uint64_t page_load, std::uint32_t channel, std::string bytes) = 0;
  // No view reads the channel any more (its terminal was re-attached to another channel, or ended):
  // what it still holds for the channel may be delivered, then it forgets the channel.
  virtual void retire(std::uint64_t /*page_load*/, std::uint32_t /*channel*/) {}
};

// The channel number of "__CHANNEL__:<n>" (decimal digits only, at most 2^32 - 1).
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

class OutputChannel {
 public:
  OutputChannel(std::shared_ptr<ChannelTransport> transport, std::uint64_t page_load, std::uint32_t id)
      : transport_(std::move(transport)), page_load_(page_load), id_(id) {}

  // Best effort: false when the message could not be handed on.
  bool send(std::string bytes) const { return transport_ && transport_->send(page_load_, id_, std::move(bytes)); }
  void retire() const {
    if (transport_) transport_->retire(page_load_, id_);
  }

  std::uint32_t id() const { return id_; }
  std::uint64_t page_load() const { return page_load_; }

 private:
  std::shared_ptr<ChannelTransport> transport_;
  std::uint64_t page_load_;
  std::uint32_t id_;
};

}  // namespace vellicor::shell
