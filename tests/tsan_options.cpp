// ThreadSanitizer's defaults for the test programs of its build. Tests that fork a child to run a
// build in it (to end it at a chosen call) fork a process whose index-engine helpers are waiting
// for work; the child starts helpers of its own, which ThreadSanitizer refuses by default after a
// fork of a process with threads. The index engine gives such a child helpers and locks of its
// own (pthread_atfork).
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
