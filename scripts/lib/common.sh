# Shared by scripts/test and scripts/demo: install what is missing, configure and build.

packages=(cmake g++ ninja-build pkg-config libncurses-dev libgtest-dev libvterm-dev clang libclang-rt-14-dev dpkg-dev
          lintian groff man-db samba python3-impacket)

ensure_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
    else
        echo "Missing packages. Install them with:"
        echo "  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# build DIR [extra cmake options...]: configure once, then build incrementally.
build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# quiet_build DIR TARGET...: configure DIR in Release and build only the targets named; the
# configure and compiler output is shown only when something fails.
quiet_build() {
    local dir=$1
    shift
    local log
    log=$(mktemp)
    if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
           cmake --build "$dir" -j "$(nproc)" --target "$@"; } >"$log" 2>&1; then
        cat "$log"
        rm -f "$log"
        echo "The build failed."
        return 1
    fi
    rm -f "$log"
}
