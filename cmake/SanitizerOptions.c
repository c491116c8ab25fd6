// The undefined-behaviour runtime's options in every program and test
// program of a sanitizer build.
//
// Every check stops the program at its first report. The dynamic-type
// check is built recoverable and stops through halt_on_error=1 here, so
// that a process starved of descriptors on purpose may go on past it
// (UBSAN_OPTIONS=halt_on_error=0): the check tests an object's memory
// through a pipe, and without a free descriptor it reports a false
// "invalid vptr".
//
// The runtime reads UBSAN_OPTIONS from /proc/self/environ when its first
// check fails, which such a process cannot open either; the variable is
// handed over from memory as well. Early in the start, before the C
// library has its environment, getenv finds nothing and the runtime's own
// reading applies.

#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) const char* __ubsan_default_options(void);

const char* __ubsan_default_options(void) {
  static char options[4096];
  const char* chosen = getenv("UBSAN_OPTIONS");
  if (chosen == NULL || chosen[0] == '\0') return "halt_on_error=1";
  // Longer options are cut here; the runtime's own reading still has them.
  snprintf(options, sizeof options, "halt_on_error=1:%s", chosen);
  return options;
}
