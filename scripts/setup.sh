#!/usr/bin/env bash
# Installs what building and testing Pelorin needs on Debian 12 (run as root).
set -euo pipefail

# QtKeychain loads libsecret at run time without depending on it; the keyring
# tests run gnome-keyring on a private dbus-daemon and look entries up with
# secret-tool, and their harness uses GLib's gio through pkg-config.
packages=(g++ cmake ninja-build clang-format ca-certificates qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libgmime-3.0-dev libssl-dev libgsasl-dev
          dovecot-pop3d openssl fonts-dejavu-core python3 tzdata
          qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon libsecret-tools libglib2.0-dev pkg-config
          dpkg-dev file desktop-file-utils appstream groff-base lintian
          clang libclang-rt-14-dev
          python3-jwt)
# The OAuth2 tests run oauth2-mock-server 8.2 (npm) under the machine's
# Node.js; Debian's own is taken only where none is installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    # Keep the package scripts from starting the system's own Dovecot.
    policy=/usr/sbin/policy-rc.d
    added_policy=no
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && added_policy=yes
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
    if [ "$added_policy" = yes ]; then rm -f "$policy"; fi
fi

# The authorization server of the OAuth2 tests, as package-lock.json pins it.
oauth_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/oauth"
if [ ! -e "$oauth_dir/node_modules/oauth2-mock-server/package.json" ]; then
    (cd "$oauth_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
