#!/bin/sh
# Runs one JACK or PipeWire test with a /dev/shm of its own, in a mount namespace of its own.
#
#     run_with_own_shm.sh <command> [<argument>...]
#     run_with_own_shm.sh --probe      # exits 0 when a test can have one here, saying how
#
# Every JACK server on a machine keeps its place in one registry of eight in /dev/shm, and a
# client's notification socket there is named after the client and the user, not the server: two
# clients of the same name opening at once on two servers break each other. The program's client
# is always "Zolvetra", and jack_lsp, jack_connect and jack_wait have fixed names too. So each
# test that starts servers gets an empty /dev/shm, seen by it and its children only.
#
# Root (as in CI) needs a mount namespace only. Anyone else gets one inside a user namespace where
# the kernel allows it: mapped to root there to mount, then back to their own user id inside a
# second one, so that the test sees the user it runs as. Where neither is allowed the test runs
# with the machine's /dev/shm, saying so; CMake then runs these tests one at a time.

set -u

fresh_shm='mount -t tmpfs -o mode=1777 zolvetra-shm /dev/shm'
uid=$(id -u)
gid=$(id -g)

# The user namespace's way, checked to the end: the second namespace must be allowed too.
as_user() {
    unshare --user --map-root-user --mount --propagation private "$@"
}
back_to_user="unshare --user --map-user=$uid --map-group=$gid"

way=
if unshare --mount --propagation private sh -c "$fresh_shm" 2>/dev/null; then
    way=mount
elif as_user sh -c "$fresh_shm && $back_to_user true" 2>/dev/null; then
    way=user
fi

if [ "${1:-}" = --probe ]; then
    case $way in
        mount) echo "a mount namespace" ;;
        user) echo "a user and mount namespace" ;;
        *) echo "none: no mount namespace can be made here"; exit 1 ;;
    esac
    exit 0
fi

case $way in
    mount) exec unshare --mount --propagation private sh -c "$fresh_shm && exec \"\$@\"" sh "$@" ;;
    user) exec unshare --user --map-root-user --mount --propagation private \
              sh -c "$fresh_shm && exec $back_to_user -- \"\$@\"" sh "$@" ;;
esac
echo "run_with_own_shm.sh: no mount namespace can be made here; $1 shares /dev/shm with every" \
     "JACK client of the machine" >&2
exec "$@"
