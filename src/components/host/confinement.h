// The confined host: the module runs in user, PID and mount namespaces of its
// own, so that it can neither see nor signal the console nor anything else of
// the user's, and everything in the namespace ends with it. It has a /tmp and
// a /dev/shm of its own; the terminals (/dev/pts) and the user's runtime
// folder (/run/user/UID, $XDG_RUNTIME_DIR: the session bus, the Wayland
// compositor) are hidden behind empty folders; it has no controlling
// terminal, no DISPLAY nor bus address in its environment, and no
// capabilities in its namespace, so it cannot undo any of that. Abstract
// sockets (an X server's, a bus's) are out of its reach: scoped by Landlock
// from its sixth version on, else by a network namespace of its own (which
// leaves it no network at all). Where the kernel has Landlock, it may write
// only under /dev, /run, /var/tmp and its own /tmp and /dev/shm (the card
// reader's device and its daemon's socket keep working), and, from
// Landlock's sixth version on, signal nothing outside.
#pragma once

#include <string>

namespace settlement {

namespace Confinement {

// Called by the host's first process before it forks the module's side:
// enters new user, PID and mount namespaces, and a network namespace where
// Landlock cannot scope abstract sockets (the next fork becomes the PID
// namespace's first process). Empty on success, else what failed.
std::string enterNamespaces();

// In the namespace's first process: a /proc of the namespace's own, and the
// folders above made or hidden. Empty on success, else what failed: without
// its own /proc the module would reach the user's other processes' folders
// (/proc/PID/root) around what is hidden.
std::string setUpMounts();

// In the process that loads the module, before restrictFileSystem: a session
// of its own, the environment's display and bus addresses gone, every
// capability dropped. Empty on success, else what failed.
std::string leaveTheUsersSession();

// The Landlock version the kernel has, 0 for none.
int landlockVersion();

// In the process that loads the module, last thing before it: Landlock's
// rules. Returns the Landlock version applied, 0 where the kernel has none.
int restrictFileSystem();

} // namespace Confinement

} // namespace settlement
