// Built into the job guardian in the ASan build only. The guardian starts once for every job and
// lives no longer than its job; LeakSanitizer's scan of the whole heap when it exits cost more than
// all the rest of a short git command run as a job, so the guardian keeps ASan's checks of every
// access but leaves out that scan. A guardian starts with no environment, so these are the options
// its ASan runs with.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
