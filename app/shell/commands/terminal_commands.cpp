/*
 * Runs the page's terminal commands against the supervisor and keeps the map of output channels in
 * step with them. An opening registers its channel first, so the terminal's earliest output
 * already has somewhere to go, and undoes that if the start fails. Attaching later swaps the
 * channel and returns the scrollback. Writing is answered from a completion callback, opening an
 * agent terminal from a coroutine, and the other commands before they return.
 */
#include "app/shell/commands/terminal_commands.h"

#include "app/shell/commands/terminal_callback.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using records::SessionRecord;
using supervisor::CoreResult;
using supervisor::Supervisor;
using terminal::terminal_info_json;
using terminal::TerminalCallback;
using terminal::TerminalInfo;

namespace {

constexpr std::string_view kShellPrefix = "shell-";
// Counts the prefix too, so 58 bytes remain after "shell-".
constexpr std::size_t kMaxShellIdBytes = 64;
// Differs from the shell prefix, so `term_open_shell` refuses an id of this form.
constexpr std::string_view kSignInPrefix = "signin-";

// Opens a terminal with its channel registered first; `open` starts it with the callback.
template <typename Open>
Answer open_terminal(const CommandContext& context, std::string id, OutputChannel channel, Open open) {
  // Must exist before `open` runs: its constructor fills the map and builds the callback that
  // `open` receives.
  TerminalOpening opening(context, std::move(id), std::move(channel));
  CoreResult<TerminalInfo> info = open(opening.callback());
  if (!info) {
    opening.fail();
    return Answer::failure(info.error().message());
  }
  return Answer::record(terminal_info_json(*info));
}

Answer term_open_shell(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto project_id = VELLICOR_ARG(args.optional_string("projectId"));
  auto cols = VELLICOR_ARG(args.u16("cols"));
  auto rows = VELLICOR_ARG(args.u16("rows"));
  auto channel = VELLICOR_ARG(args.channel("onData"));
  // Checked before the opening is built, so a refused id never touches the channel map.
  if (!is_shell_terminal_id(id)) return Answer::failure("bad terminal id");
  // `id` is copied here, not moved, because the lambda still reads it by reference. Those
  // references stay valid since `open` is called before this function returns.
  return open_terminal(context, id, std::move(channel), [&](const TerminalCallback& callback) {
    return context.state->supervisor->open_shell_terminal(id, std::move(project_id), cols, rows, callback);
  });
}

Answer term_open_sign_in(const CommandContext& context, const Args& args) {
  auto profile_id = VELLICOR_ARG(args.string("profileId"));
  auto cols = VELLICOR_ARG(args.u16("cols"));
  auto rows = VELLICOR_ARG(args.u16("rows"));
  auto channel = VELLICOR_ARG(args.channel("onData"));

  // The id is derived from the profile, so a second sign-in for the same profile meets the
  // terminal that is already running.
  return open_terminal(context, std::string(kSignInPrefix) + profile_id, std::move(channel),
                       [&](const TerminalCallback& callback) {
                         return context.state->supervisor->open_sign_in_terminal(profile_id, cols, rows, callback);
                       });
}

asio::awaitable<Answer> term_open_agent(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_CO_ARG(args.string("id"));
  auto cols = VELLICOR_CO_ARG(args.u16("cols"));
  auto rows = VELLICOR_CO_ARG(args.u16("rows"));
  auto channel = VELLICOR_CO_ARG(args.channel("onData"));
  // The coroutine keeps its own reference, so the supervisor outlives the suspension below.
  const std::shared_ptr<Supervisor> supervisor = context.state->supervisor;
  TerminalOpening opening(context, id, std::move(channel));
  CoreResult<SessionRecord> record = co_await supervisor->open_agent_terminal(id, cols, rows, opening.callback());
  if (!record) {
    opening.fail();
    co_return Answer::failure(record.error().message());
  }
  co_return Answer::value(to_json(*record));
}

Answer term_attach(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto channel = VELLICOR_ARG(args.channel("onData"));
  // The channel is swapped in with the scrollback's copy, so each chunk reaches the view once:
  // in the copy or on the new channel.
  auto scrollback = context.state->supervisor->terminals().attach(
      id, [&] { context.state->terminal_channels->attach(id, std::move(channel)); });
  // A terminal that has ended gets no entry in the map from this call.
  if (!scrollback) return Answer::failure("terminal is not running");
  return Answer::raw(std::move(*scrollback));
}

// Queued whole at once, in call order, without waiting; answered once every byte was handed to the
// child, or with the error that met them. The page sends a terminal's next input after this answer,
// which is what holds a large paste back while the child takes it.
void term_write(const CommandContext& context, const Args& args, std::shared_ptr<Responder> responder) {
  const auto refuse = [&](std::string error) { responder->answer(Answer::failure(std::move(error))); };
  auto id = VELLICOR_TRY_WITH(return, refuse, args.string("id"));
  auto data = VELLICOR_TRY_WITH(return, refuse, args.string("data"));
  // The completion callback holds its own copy of the responder, so the answer can still be given
  // after this function has returned. A write that cannot be queued is answered below instead.
  auto queued = context.state->supervisor->terminals().write(
      id, std::move(data), [responder](std::expected<void, std::string> written) {
        responder->answer(written ? Answer::null() : Answer::failure(written.error()));
      });
  if (!queued) responder->answer(Answer::failure(queued.error()));
}

Answer term_resize(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  auto cols = VELLICOR_ARG(args.u16("cols"));
  auto rows = VELLICOR_ARG(args.u16("rows"));
  auto resized = context.state->supervisor->terminals().resize(id, cols, rows);
  if (!resized) return Answer::failure(resized.error());
  return Answer::null();
}

// The answer is null whether or not a terminal runs under the id; the page learns of the end
// through the exit event.
Answer term_close(const CommandContext& context, const Args& args) {
  auto id = VELLICOR_ARG(args.string("id"));
  // The channel stays until the terminal's exit report removes it.
  context.state->supervisor->close_terminal(id);
  return Answer::null();
}

Answer term_list(const CommandContext& context, const Args&) {
  // Starts as an array so that no terminals gives [] and not null.
  OrderedJson list = OrderedJson::array();
  for (const auto& info : context.state->supervisor->terminals().list()) list.push_back(terminal_info_json(info));
  return Answer::record(list);
}

}  // namespace

bool is_shell_terminal_id(std::string_view id) {
  // Both bounds are inclusive: "shell-" alone passes with 6 bytes, 58 more make 64 and pass, and
  // 59 more make 65 and fail.
  return id.size() >= kShellPrefix.size() && id.size() <= kMaxShellIdBytes && id.starts_with(kShellPrefix);
}

TerminalOpening::TerminalOpening(const CommandContext& context, std::string id, OutputChannel channel)
    : channels_(context.state->terminal_channels), id_(std::move(id)) {
  // A terminal already running under the id keeps its channel: this opening is bound to fail.
  registered_ = !context.state->supervisor->terminals().is_open(id_);
  if (registered_) {
    auto [number, previous] = channels_->insert(id_, std::move(channel));
    number_ = number;
    previous_ = std::move(previous);
  }
  // Built after the insert because the callback is bound to the number it returned. Without a
  // registration the number stays 0.
  callback_ = make_terminal_callback(context.app, channels_, context.state->supervisor, number_);
}

// Meant to be called once, as it moves the previous entry out. It does nothing when the
// constructor left the map alone.
void TerminalOpening::fail() {
  if (registered_) channels_->restore(id_, number_, std::move(previous_));
}

// The kind of registration follows the handler's shape: a sync one returns its answer, an async
// one is a coroutine, and a deferred one is given the responder to answer later.
void add_terminal_commands(CommandTable& table) {
  table.add_sync("term_open_shell", term_open_shell);
  table.add_sync("term_open_sign_in", term_open_sign_in);
  table.add_async("term_open_agent", term_open_agent);
  table.add_sync("term_attach", term_attach);
  table.add_deferred("term_write", term_write);
  table.add_sync("term_resize", term_resize);
  table.add_sync("term_close", term_close);
  table.add_sync("term_list", term_list);
}

}  // namespace vellicor::shell
