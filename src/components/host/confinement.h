// The confined host: the module runs in user, PID and mount namespaces of its
// own, so that it can neither see nor signal the console nor anything else of
// the user's, and everything in the namespace ends with it; where the kernel
// has Landlock, it may write only under /dev, /run, /tmp, /var/tmp and
// /dev/shm (the card reader's device and its daemon's socket keep working),
// and, from Landlock's sixth version on, signal nothing outside.
#pragma once

#include <string>

namespace settlement {

namespace Confinement {

// Called by the host's first process before it forks the module's side:
// enters new user, PID and mount namespaces (the next fork becomes the PID
// namespace's first process). Empty on success, else what failed.
std::string enterNamespaces();

// In the namespace's first process: a /proc of the namespace's own where the
// system allows one (otherwise the outer one stays, which shows other
// processes but, the console being not dumpable, not their memory).
void mountOwnProc();

// In the process that loads the module, last thing before it: Landlock's
// rules. Returns the Landlock version applied, 0 where the kernel has none.
int restrictFileSystem();

} // namespace Confinement

} // namespace settlement
