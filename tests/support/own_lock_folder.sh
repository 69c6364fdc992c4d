#!/bin/sh
# Runs a test program with a lock folder of its own: an empty /var/lock
# (a tmpfs, mode 1777 as the system's) in a mount namespace of its own, which
# the programs it starts share. Lock files are named after the port, and
# pseudo-terminals' numbers are used again as soon as they are free: in the
# system's folder, what one test run leaves at a name (a lock file, a folder,
# a FIFO) meets another run's port of the same number. Only root can mount
# it; other users' tests share the system's folder.
if [ "$(id -u)" = 0 ]; then
  exec unshare --mount --propagation private \
    sh -c 'mount -t tmpfs -o mode=1777 kwv-test-locks /var/lock && exec "$@"' sh "$@"
fi
exec "$@"
