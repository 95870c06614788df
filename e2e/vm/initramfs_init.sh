#!/bin/sh
# The guest's first process, from the small initramfs: loads the 9p and overlay modules, mounts
# the host's root (read-only, with a tmpfs overlay on top) and the job's share, and hands over to
# the job's run.sh in the real root. Any failure powers the guest off, so the host never waits for
# a guest that cannot start.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail() {
    echo "zolvetra-guest: $*" >/dev/console
    echo o >/proc/sysrq-trigger
    sleep 5
    echo b >/proc/sysrq-trigger
}

for module in $(cat /modules.list); do
    insmod "/modules/$module" || fail "cannot load $module"
done

mkdir -p /lower /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 root /lower \
    || fail "cannot mount the host's root"
mount -t tmpfs -o mode=0755 tmpfs /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot \
    || fail "cannot lay the overlay over the host's root"
mkdir -p /newroot/zolvetra-job
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none,msize=262144 job /newroot/zolvetra-job \
    || fail "cannot mount the job's share"
[ -f /newroot/zolvetra-job/run.sh ] || fail "the job has no run.sh"
mount --move /dev /newroot/dev
umount /sys
umount /proc
exec switch_root /newroot /bin/sh /zolvetra-job/run.sh
