#pragma once
// The settings the page's web process reads from the environment it inherits from us.

namespace vellicor::gtk {

// Sets them in this process's own environment (children started through os::Environment do not
// inherit them; a value the user set is kept). Before any thread starts and before the web view.
void set_web_process_environment();

}  // namespace vellicor::gtk
