#!/usr/bin/env bash
# Runs a private, throw-away Dovecot POP3 server for tests, in the foreground.
#
#   dovecot.sh [--tls TLSPORT] [--listen ADDRESSES] [--mechanisms MECHS] [--oauth2 URL]
#              DIR PORT [USER [PASSWORD]]
#   dovecot.sh --certificate DIR [NAME...]
#
# Writes DIR/dovecot.conf (its own base_dir and state_dir, so the system's
# /etc/dovecot and any running system Dovecot are never touched), a
# passwd-file for one user and the Maildir DIR/home/Maildir, then replaces
# itself with `dovecot -F`, so the caller's child PID is Dovecot's master:
# SIGTERM to it stops the server. Plain POP3 on 127.0.0.1:PORT (or on each
# of the comma-separated ADDRESSES of --listen, e.g. "::1" or
# "127.0.0.1,::1"), no TLS
# (`ssl = no`) unless --tls, USER/PASS allowed, no delay after a wrong
# password; everything is logged to DIR/dovecot.log. --mechanisms sets
# auth_mechanisms (blank-separated, default "plain login"): with
# "scram-sha-256" alone CAPA lists only SASL SCRAM-SHA-256 and USER/PASS is
# refused ("-ERR [AUTH] Unsupported authentication mechanism."). Messages may be put into DIR/home/Maildir/new before
# or while it runs. Keep DIR short: Unix socket paths under it are limited
# to 108 bytes. Run it in a process group of its own and stop it with
# SIGTERM to the group: the master alone waits about a second for its
# helpers to go.
#
# With --tls, Dovecot also speaks TLS: POP3 on PORT offers STLS (CAPA lists
# it) and still takes USER/PASS in clear (refusing that is the client's
# business), and TLSPORT on the same addresses is POP3S (TLS from the first byte). The
# server uses DIR/tls/server.pem and DIR/tls/server.key; when they are
# missing they are made first, as --certificate with no names does. The
# log tells a login over TLS (through either port) by ", TLS," where one in
# clear says ", secured," (Dovecot trusts loopback):
#   pop3-login: Info: Login: user=<x>, method=PLAIN, rip=127.0.0.1,
#   lip=127.0.0.1, mpid=1234, TLS, session=<...>
#
# --certificate makes, with the openssl command and only that, a fresh
# server key and certificate in DIR/tls, signed by a throw-away certificate
# authority DIR/tls/ca.pem (made on first use, kept afterwards, so that a
# client trusting it trusts every later server certificate too). NAMEs are
# subjectAltName entries such as DNS:mail.example or IP:10.0.0.1; without
# any, DNS:localhost and IP:127.0.0.1. Everything is valid from a day ago to
# two days ahead. A running Dovecot keeps the certificate it started with.
#
# With --oauth2 (which sets the mechanisms), Dovecot takes only OAuth2
# tokens (SASL XOAUTH2 and OAUTHBEARER, RFC 7628) and no password: its
# oauth2 passdb asks the RFC 7662 introspection endpoint URL (POST
# token=...) and takes the answer's "sub" as the user, who must be USER;
# CAPA lists SASL XOAUTH2 OAUTHBEARER.
#
# Example: bash dovecot.sh /tmp/pd 11110 x y & ... kill %1
#          bash dovecot.sh --tls 11995 /tmp/pd 11110 x y & ... kill %1
set -euo pipefail

usage() {
    echo "usage: $0 [--tls TLSPORT] [--listen ADDRESSES] [--mechanisms MECHS] [--oauth2 URL] DIR PORT [USER [PASSWORD]]" >&2
    echo "       $0 --certificate DIR [NAME...]" >&2
    exit 2
}

# Runs a command quietly; shows what it said only when it fails.
quietly() {
    local said
    if ! said=$("$@" 2>&1); then
        printf '%s\n' "$said" >&2
        echo "$0: failed: $*" >&2
        exit 1
    fi
}

# issue_certificate DIR [NAME...]: see --certificate above.
issue_certificate() {
    local tls=$1/tls
    shift
    local names=("$@") name san=
    ((${#names[@]})) || names=(DNS:localhost IP:127.0.0.1)
    for name in "${names[@]}"; do
        case $name in
        *[,$'\n\r']* | DNS: | IP:)
            echo "$0: bad certificate name '$name'" >&2
            exit 2
            ;;
        DNS:* | IP:*) san+=${san:+, }$name ;;
        *)
            echo "$0: certificate name '$name' is neither DNS:... nor IP:..." >&2
            exit 2
            ;;
        esac
    done
    local openssl
    if ! openssl=$(command -v openssl); then
        echo "$0: openssl not found (install openssl)" >&2
        exit 1
    fi

    mkdir -p "$tls/issued"
    [ -e "$tls/index.txt" ] || : >"$tls/index.txt"
    # `openssl ca` is used for signing because, unlike `req -x509` and
    # `x509 -req` of OpenSSL 3.0, it takes a start date.
    local start end
    start=$(date -u -d '1 day ago' +%y%m%d%H%M%SZ)
    end=$(date -u -d '2 days' +%y%m%d%H%M%SZ)
    cat >"$tls/ca.cnf" <<EOF
[ ca ]
default_ca = test_ca
[ test_ca ]
database = $tls/index.txt
new_certs_dir = $tls/issued
serial = $tls/serial
default_md = sha256
policy = any_name
unique_subject = no
[ any_name ]
commonName = supplied
[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ server_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = $san
EOF
    # P-256 keys: made in a moment, unlike RSA ones.
    local request=(req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc)
    local sign=(ca -batch -config "$tls/ca.cnf" -rand_serial -notext -startdate "$start" -enddate "$end")
    if [ ! -s "$tls/ca.pem" ]; then
        (umask 077 && quietly "$openssl" "${request[@]}" -keyout "$tls/ca.key" -subj "/CN=Pelorin test CA" \
            -out "$tls/ca.csr")
        quietly "$openssl" "${sign[@]}" -selfsign -keyfile "$tls/ca.key" -extensions ca_ext \
            -in "$tls/ca.csr" -out "$tls/ca.pem.new"
        mv "$tls/ca.pem.new" "$tls/ca.pem"
    fi
    (umask 077 && quietly "$openssl" "${request[@]}" -keyout "$tls/server.key.new" -subj "/CN=Pelorin test server" \
        -out "$tls/server.csr")
    quietly "$openssl" "${sign[@]}" -cert "$tls/ca.pem" -keyfile "$tls/ca.key" -extensions server_ext \
        -in "$tls/server.csr" -out "$tls/server.pem.new"
    mv "$tls/server.key.new" "$tls/server.key"
    mv "$tls/server.pem.new" "$tls/server.pem"
}

if [ "${1-}" = --certificate ]; then
    (($# >= 2)) || usage
    shift
    issue_certificate "$(realpath -m "$1")" "${@:2}"
    exit 0
fi
tls_port=
listen=127.0.0.1
introspection=
mechanisms="plain login"
while (($#)); do
    case $1 in
    --oauth2)
        (($# >= 2)) || usage
        introspection=$2
        shift 2
        case $introspection in
        http://127.0.0.1:*) ;;
        *)
            echo "$0: --oauth2 takes an http://127.0.0.1:PORT/... URL, not '$introspection'" >&2
            exit 2
            ;;
        esac
        ;;
    --tls)
        (($# >= 2)) || usage
        tls_port=$2
        shift 2
        ;;
    --listen)
        (($# >= 2)) || usage
        listen=$2
        shift 2
        ;;
    --mechanisms)
        (($# >= 2)) || usage
        mechanisms=$2
        shift 2
        ;;
    *) break ;;
    esac
done
case $listen in
'' | *[!0-9A-Fa-f.:,]*)
    echo "$0: --listen takes IP addresses separated by commas, not '$listen'" >&2
    exit 2
    ;;
esac
listen=${listen//,/, }
case $mechanisms in
'' | *[!a-z0-9\ -]*)
    echo "$0: --mechanisms takes mechanism names in lower case separated by blanks, not '$mechanisms'" >&2
    exit 2
    ;;
esac
if (($# < 2)); then
    usage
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

if [ -n "$tls_port" ]; then
    if [ ! -s "$dir/tls/server.pem" ] || [ ! -s "$dir/tls/server.key" ]; then
        issue_certificate "$dir"
    fi
    ssl_settings="ssl = yes
ssl_cert = <$dir/tls/server.pem
ssl_key = <$dir/tls/server.key"
    pop3s_listener="    address = $listen
    port = $tls_port
    ssl = yes"
else
    ssl_settings="ssl = no"
    pop3s_listener="    port = 0"
fi

printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$user" "$password" "$mail_uid" "$mail_gid" "$dir/home" >"$dir/passwd"
chmod 644 "$dir/passwd"

passdb="passdb {
  driver = passwd-file
  args = $dir/passwd
}"
if [ -n "$introspection" ]; then
    mechanisms="xoauth2 oauthbearer"
    passdb="passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $dir/oauth2.conf.ext
}"
    cat >"$dir/oauth2.conf.ext" <<EOF
introspection_mode = post
introspection_url = $introspection
username_attribute = sub
active_attribute = active
active_value = true
EOF
    chmod 644 "$dir/oauth2.conf.ext"
fi

cat >"$dir/dovecot.conf" <<EOF
base_dir = $dir/run
state_dir = $dir/state
instance_name = pelorin-test-$port
protocols = pop3
listen = $listen
$ssl_settings
disable_plaintext_auth = no
auth_mechanisms = $mechanisms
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
$passdb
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
    address = $listen
    port = $port
  }
  inet_listener pop3s {
$pop3s_listener
  }
}
EOF

exec "$dovecot" -F -c "$dir/dovecot.conf"
