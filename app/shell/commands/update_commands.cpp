/*
 * Answers two commands that share one pending slot: a check asks for a newer release and leaves it
 * there; an install takes it out, downloads and verifies it, stops the running work, runs the
 * installer and ends the process. Blocking updater calls go through `run_blocking`, and the
 * coroutines wait for them there. The order within an install matters: work is stopped only once
 * the bytes are verified, and a failure before that point puts the release back.
 */
#include "app/shell/commands/update_commands.h"

#include <cstdio>
#include <cstdlib>

#include "app/shell/commands/update_settings.h"
#include "app/shell/setup/app_config.h"
#include "core/async/runtime.h"
#include "core/supervisor/supervisor.h"

namespace vellicor::shell {

using supervisor::Supervisor;

namespace {

struct UpdateService {
  UpdateSettings settings;
  std::shared_ptr<Pending> pending;

  // `nullopt` clears the slot; a release replaces whatever an earlier check left.
  void store(std::optional<update::Release> release) {
    std::lock_guard lock(pending->mutex);
    pending->update = std::move(release);
  }

  // Taken by an install; an install that fails before anything was stopped stores it again, so
  // that a second install can try the same release without a new check.
  std::optional<update::Release> take() {
    std::lock_guard lock(pending->mutex);
    // Reading and emptying under one lock means two installs at once can't both get the release:
    // the second finds nothing and is told to check first.
    return std::exchange(pending->update, std::nullopt);
  }
};

asio::awaitable<Answer> update_check(std::shared_ptr<UpdateService> service) {
  auto updater = update::Updater::build(service->settings.config);
  if (!updater && updater.error().kind() == update::UpdateError::Kind::not_set_up) {
    const OrderedJson not_set_up{{"state", "not_set_up"}};
    co_return Answer::record(not_set_up);
  }
  if (!updater) co_return Answer::failure(updater.error().message());
  auto check = [updater = std::move(*updater)] { return updater.check(); };
  auto found = co_await async::run_blocking(std::move(check));
  // Returns before either `store`, so a failed check leaves an earlier found release ready to
  // install.
  if (!found) co_return Answer::failure("Couldn't check for updates: " + found.error().message());
  const std::string current = service->settings.config.current_version;
  if (!found->has_value()) {
    service->store(std::nullopt);
    const OrderedJson up_to_date{{"state", "up_to_date"}, {"version", current}};
    co_return Answer::record(up_to_date);
  }
  const update::Release& release = **found;
  // Built before the `store` below, because `release` refers into `found` and the move there takes
  // its contents away.
  OrderedJson status{{"state", "available"},
                     {"version", release.version},
                     {"current", current},
                     {"notes", release.notes ? OrderedJson(*release.notes) : OrderedJson(nullptr)}};
  service->store(std::move(**found));
  co_return Answer::record(status);
}

asio::awaitable<Answer> update_install(std::shared_ptr<UpdateService> service, std::shared_ptr<Supervisor> supervisor) {
  std::optional<update::Release> release = service->take();
  if (!release) co_return Answer::failure("Check for updates first.");
  auto updater = update::Updater::build(service->settings.config);
  if (!updater) {
    service->store(std::move(release));
    co_return Answer::failure(updater.error().message());
  }
  // Copies, not moves: a failed download stores `release` again, and a good one needs both for the
  // installer.
  auto download = [updater = *updater, release = *release] { return updater.download(release); };
  auto verified = co_await async::run_blocking(std::move(download));
  if (!verified) {
    service->store(std::move(release));
    co_return Answer::failure("The update didn't download or its signature didn't match, so nothing was installed: " +
                              verified.error().message());
  }
  // From here on a failure can't be undone: the running work is stopped and the release moves into
  // the installer's closure, so another try needs a new check.
  co_await supervisor->shutdown();
  auto install = [updater = std::move(*updater), release = std::move(*release), bytes = std::move(*verified)] {
    return updater.install(release, bytes);
  };
  auto installed = co_await async::run_blocking(std::move(install));
  if (!installed) co_return Answer::failure("The installer couldn't start: " + installed.error().message());
  service->settings.end_process();
  co_return Answer::null();
}

}  // namespace

UpdateSettings compiled_update_settings() {
  UpdateSettings settings;
  settings.config.endpoint = kUpdateEndpoint;
  settings.config.public_key = kUpdatePublicKey;
  settings.config.current_version = std::string(kAppVersion);
  settings.end_process = [] {
    // Every session was stopped and every terminal closed before the installer ran.
    std::fflush(nullptr);
    // `_Exit` runs no static destructors or exit handlers and need not flush stdio, hence the
    // `fflush` of all open output streams before it.
    std::_Exit(0);
  };
  return settings;
}

void add_update_commands(CommandTable& table, UpdateSettings settings, std::shared_ptr<Pending> pending) {
  auto service = std::make_shared<UpdateService>(UpdateService{std::move(settings), std::move(pending)});
  table.add_async("update_check", [service](const CommandContext&, const Args&) { return update_check(service); });
  table.add_async("update_install", [service](const CommandContext& context, const Args&) {
    return update_install(service, context.state->supervisor);
  });
}

}  // namespace vellicor::shell
