/*
 * Maps the selection argument to one of the two selections and moves text between the page and the
 * host's clipboard. Arguments are read before the clipboard's presence is checked, so a bad
 * argument is reported as such even without a clipboard. Reading is registered as deferred because
 * its text arrives through a callback, while writing answers on return.
 */
#include "app/shell/commands/clipboard_commands.h"

namespace vellicor::shell {

namespace {

constexpr std::string_view kNoClipboard = "no clipboard";

ArgResult<Selection> selection_arg(const Args& args) {
  auto name = VELLICOR_TRY(args.string("selection"));
  if (name == "clipboard") return Selection::clipboard;
  if (name == "primary") return Selection::primary;
  return std::unexpected(args.error("selection", "expected \"clipboard\" or \"primary\""));
}

// Answered with the text, or null when the selection holds none, once the owner has handed it over.
void clipboard_read_text(const CommandContext& context, const Args& args, std::shared_ptr<Responder> responder) {
  // Borrows the responder by reference, which is enough because it is used only before this
  // function returns.
  const auto refuse = [&](std::string error) { responder->answer(Answer::failure(std::move(error))); };
  auto which = VELLICOR_TRY_WITH(return, refuse, selection_arg(args));
  if (!context.app.clipboard) return refuse(std::string(kNoClipboard));
  // The callback keeps its own share of the responder, since it may run after this function has
  // returned. An empty text is answered as "" and only an absent one as null.
  context.app.clipboard->read_text(which, [responder](std::optional<std::string> text) {
    responder->answer(Answer::value(text ? Json(std::move(*text)) : Json(nullptr)));
  });
}

Answer clipboard_write_text(const CommandContext& context, const Args& args) {
  auto which = VELLICOR_ARG(selection_arg(args));
  auto text = VELLICOR_ARG(args.string("text"));
  if (!context.app.clipboard) return Answer::failure(std::string(kNoClipboard));
  context.app.clipboard->write_text(which, text);
  return Answer::null();
}

}  // namespace

void add_clipboard_commands(CommandTable& table) {
  table.add_deferred("clipboard_read_text", clipboard_read_text);
  table.add_sync("clipboard_write_text", clipboard_write_text);
}

}  // namespace vellicor::shell
