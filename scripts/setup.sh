#!/usr/bin/env bash
# Installs what building and testing Pelorin needs on Debian 12 (run as root).
set -euo pipefail

packages=(g++ cmake ninja-build clang-format ca-certificates qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          dovecot-pop3d openssl fonts-dejavu-core python3 tzdata clang libclang-rt-14-dev)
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
