/*
 * Keeps the times of granted restarts in a sliding window and refuses more once it is full.
 */
#include "app/gtk/page_restarts.h"

namespace vellicor::gtk {

bool PageRestarts::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= limit_.within) recent_.pop_front();
  // Refusals are not recorded, so they do not prolong the wait.
  if (static_cast<int>(recent_.size()) >= limit_.restarts) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace vellicor::gtk
