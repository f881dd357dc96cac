#!/usr/bin/env bash
# Runs a private, throw-away Dovecot POP3 server for tests, in the foreground.
#
#   dovecot.sh DIR PORT [USER [PASSWORD]]
#
# Writes DIR/dovecot.conf (its own base_dir and state_dir, so the system's
# /etc/dovecot and any running system Dovecot are never touched), a
# passwd-file for one user and the Maildir DIR/home/Maildir, then replaces
# itself with `dovecot -F`, so the caller's child PID is Dovecot's master:
# SIGTERM to it stops the server. Plain POP3 on 127.0.0.1:PORT, no TLS,
# USER/PASS allowed, no delay after a wrong password; everything is logged
# to DIR/dovecot.log. Messages may be put into DIR/home/Maildir/new before
# or while it runs. Keep DIR short: Unix socket paths under it are limited
# to 108 bytes. Run it in a process group of its own and stop it with
# SIGTERM to the group: the master alone waits about a second for its
# helpers to go.
#
# Example: bash dovecot.sh /tmp/pd 11110 x y & ... kill %1
set -euo pipefail

if (($# < 2)); then
    echo "usage: $0 DIR PORT [USER [PASSWORD]]" >&2
    exit 2
fi
dir=$(realpath -m "$1")
port=$2
user=${3:-x}
password=${4:-y}

case $user$password in
*[:$'\n\r']*)
    echo "$0: user and password must not contain ':' or line breaks" >&2
    exit 2
    ;;
esac

dovecot=$(command -v dovecot || echo /usr/sbin/dovecot)
if [ ! -x "$dovecot" ]; then
    echo "$0: dovecot not found (install dovecot-pop3d)" >&2
    exit 1
fi

# Dovecot never gives mail access to root: as root the mail belongs to the
# `mail` user; otherwise everything runs as the calling user.
uid=$(id -u)
if [ "$uid" -eq 0 ]; then
    mail_uid=$(id -u mail)
    mail_gid=$(id -g mail)
    login_user=dovenull
    internal_user=dovecot
    internal_group=dovecot
    chroot=login
else
    mail_uid=$uid
    mail_gid=$(id -g)
    login_user=$(id -un)
    internal_user=$login_user
    internal_group=$(id -gn)
    chroot= # only root may chroot
fi

mkdir -p "$dir/run" "$dir/state" "$dir/home/Maildir/cur" "$dir/home/Maildir/new" "$dir/home/Maildir/tmp"
chmod 755 "$dir"
if [ "$uid" -eq 0 ]; then
    chown -R "$mail_uid:$mail_gid" "$dir/home"
fi

printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$user" "$password" "$mail_uid" "$mail_gid" "$dir/home" >"$dir/passwd"
chmod 644 "$dir/passwd"

cat >"$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
instance_name = pelorin-test-$port
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_failure_delay = 0
auth_verbose = yes
default_login_user = $login_user
default_internal_user = $internal_user
default_internal_group = $internal_group
first_valid_uid = $mail_uid
last_valid_uid = $mail_uid
mail_location = maildir:~/Maildir
mail_fsync = never
log_path = $dir/dovecot.log
info_log_path = $dir/dovecot.log
passdb {
  driver = passwd-file
  args = $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
# No growing per-address delay after failed logins (tests fail on purpose).
service anvil {
  chroot = $chroot
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service pop3-login {
  chroot = $chroot
  inet_listener pop3 {
    address = 127.0.0.1
    port = $port
  }
  inet_listener pop3s {
    port = 0
  }
}
EOF

exec "$dovecot" -F -c "$dir/dovecot.conf"
