/*
 * Applies a name or a blocked signal mask to the calling thread through pthread calls.
 */
#include "core/os/thread_setup.h"

#include <pthread.h>
#include <signal.h>

#include <string>

#include "core/base/text.h"

namespace vellicor::os {

void name_this_thread(std::string_view name) {
  // pthread_setname_np refuses longer names, so the cut comes first.
  const std::string cut(cut_at_char_boundary(name, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

void block_signals_in_this_thread() {
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace vellicor::os
