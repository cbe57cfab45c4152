# The Windows x64 libraries that the programs link, cross-built from Debian's
# own source packages. Sourced by scripts/build-windows.
#
# The cache folder is keyed by the versions below and by this file's hash
# (with the toolchain file's), so an edit to the program build part of
# scripts/build-windows keeps the cache, while a change of recipe builds
# anew. wx-config records its install prefix, so the cache is built in
# place at its final path and marked complete only at the very end.

CT_WIN_WX_VERSION=3.2.2
CT_WIN_HIDAPI_VERSION=0.13.1
CT_WIN_PNG_VERSION=1.6.39
CT_WIN_JPEG_VERSION=2.1.5
CT_WIN_CACHE_ROOT=${CT_WIN_CACHE_ROOT:-/var/cache/counter-timer}
CT_WIN_HOST=x86_64-w64-mingw32

# Prints the cache folder for this recipe.
ct_win_deps_prefix() {
  local here gtest_version key
  here=$(dirname "${BASH_SOURCE[0]}")
  gtest_version=$(dpkg-query -W -f '${Version}' googletest 2>/dev/null || echo none)
  key=$(cat "${here}/windows-deps.sh" "${here}/../cmake/mingw-w64-x86_64.cmake" |
          sha256sum | cut -c1-10)
  echo "${CT_WIN_CACHE_ROOT}/mingw-wx${CT_WIN_WX_VERSION}-hidapi${CT_WIN_HIDAPI_VERSION}-png${CT_WIN_PNG_VERSION}-jpeg${CT_WIN_JPEG_VERSION}-gtest${gtest_version%%-*}-${key}"
}

# apt-get with a deb-src entry derived from the machine's own Debian entry,
# in a sources folder and lists folder of its own: the machine's apt setup
# stays as it is, and no host name is written anywhere in the repository.
ct_win_apt() {
  local aptdir=${CT_WIN_CACHE_ROOT}/apt-src
  apt-get -o Dir::Etc::SourceList=/dev/null \
          -o Dir::Etc::SourceParts="${aptdir}/sources.list.d" \
          -o Dir::State::Lists="${aptdir}/lists" \
          -o Dir::Cache="${aptdir}/cache" "$@"
}

ct_win_apt_setup() {
  local aptdir=${CT_WIN_CACHE_ROOT}/apt-src
  mkdir -p "${aptdir}/sources.list.d" "${aptdir}/lists/partial" "${aptdir}/cache/archives/partial"
  local found=0 f
  : >"${aptdir}/sources.list.d/debian-src.sources"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types: deb$/Types: deb-src/' "$f" >>"${aptdir}/sources.list.d/debian-src.sources"
    echo >>"${aptdir}/sources.list.d/debian-src.sources"
    found=1
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"${aptdir}/sources.list.d/debian-src.list"
    [ -s "${aptdir}/sources.list.d/debian-src.list" ] && found=1
  fi
  if [ "${found}" -eq 0 ]; then
    echo "windows-deps: no Debian apt source entry to derive a deb-src entry from" >&2
    return 1
  fi
  ct_win_apt update -qq
}

# Unpacks source package $1 whose upstream version is $2 into the current
# folder and prints the folder it made. A version listed by a suite can be
# missing from its mirror (seen with the security suite), so each listed
# version of the right upstream release is tried, newest first.
ct_win_fetch_source() {
  local pkg=$1 upstream=$2 v
  local versions
  versions=$(ct_win_apt_cache_versions "${pkg}" | grep -E "^([0-9]+:)?${upstream//./\\.}([+~-]|$)" || true)
  if [ -z "${versions}" ]; then
    echo "windows-deps: no source of ${pkg} ${upstream} listed" >&2
    return 1
  fi
  for v in ${versions}; do
    rm -rf "src-${pkg}" && mkdir "src-${pkg}"
    if (cd "src-${pkg}" && ct_win_apt source -qq "${pkg}=${v}" >&2); then
      find "$PWD/src-${pkg}" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
    echo "windows-deps: ${pkg}=${v} did not download, trying the next version" >&2
  done
  return 1
}

ct_win_apt_cache_versions() {
  local aptdir=${CT_WIN_CACHE_ROOT}/apt-src
  apt-cache -o Dir::Etc::SourceList=/dev/null \
            -o Dir::Etc::SourceParts="${aptdir}/sources.list.d" \
            -o Dir::State::Lists="${aptdir}/lists" \
            -o Dir::Cache="${aptdir}/cache" showsrc "$1" |
    sed -n 's/^Version: //p' | sort -u -r -V
}

# Builds every library into prefix $1 unless it is already complete there.
ct_win_build_deps() {
  local prefix=$1 jobs=${2:-2}
  local toolchain
  toolchain=$(cd "$(dirname "${BASH_SOURCE[0]}")/../cmake" && pwd)/mingw-w64-x86_64.cmake
  if [ -f "${prefix}/.complete" ]; then
    return 0
  fi
  local started=${SECONDS}
  rm -rf "${prefix}"
  mkdir -p "${prefix}"
  local work="${prefix}.work"
  rm -rf "${work}" && mkdir -p "${work}"
  # The steps run in a subshell that stops at the first failure. It must
  # run as a plain command: inside `if` or `||`, bash ignores set -e, and a
  # failed step would go unnoticed.
  local status=0
  set +e
  (
    set -euo pipefail
    cd "${work}"
    export CC=${CT_WIN_HOST}-gcc-posix CXX=${CT_WIN_HOST}-g++-posix
    export AR=${CT_WIN_HOST}-ar RANLIB=${CT_WIN_HOST}-ranlib WINDRES=${CT_WIN_HOST}-windres RC=${CT_WIN_HOST}-windres
    # Never the host's .pc files.
    export PKG_CONFIG_LIBDIR="${prefix}/lib/pkgconfig" PKG_CONFIG_PATH=
    local cmake_common=(-DCMAKE_TOOLCHAIN_FILE="${toolchain}" -DCT_MINGW_PREFIX="${prefix}"
                        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${prefix}"
                        -DBUILD_SHARED_LIBS=OFF)

    ct_win_apt_setup
    local wx png jpeg hidapi
    wx=$(ct_win_fetch_source wxwidgets3.2 "${CT_WIN_WX_VERSION}")
    png=$(ct_win_fetch_source libpng1.6 "${CT_WIN_PNG_VERSION}")
    jpeg=$(ct_win_fetch_source libjpeg-turbo "${CT_WIN_JPEG_VERSION}")
    hidapi=$(ct_win_fetch_source hidapi "${CT_WIN_HIDAPI_VERSION}")

    # zlib comes from libz-mingw-w64-dev, in the compiler's own sysroot.
    echo "windows-deps: libpng" >&2
    mkdir -p build-png && (cd build-png &&
      "${png}/configure" --host=${CT_WIN_HOST} --prefix="${prefix}" \
        --disable-shared --enable-static >/dev/null &&
      make -j"${jobs}" >/dev/null && make install >/dev/null)

    echo "windows-deps: libjpeg-turbo" >&2
    cmake -S "${jpeg}" -B build-jpeg "${cmake_common[@]}" -DWITH_SIMD=OFF \
      -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build build-jpeg -j"${jobs}" >/dev/null
    cmake --install build-jpeg >/dev/null

    echo "windows-deps: hidapi" >&2
    cmake -S "${hidapi}" -B build-hidapi "${cmake_common[@]}" -DHIDAPI_WITH_TESTS=OFF \
      -DHIDAPI_BUILD_HIDTEST=OFF >/dev/null
    cmake --build build-hidapi -j"${jobs}" >/dev/null
    cmake --install build-hidapi >/dev/null

    echo "windows-deps: googletest" >&2
    cmake -S /usr/src/googletest -B build-gtest "${cmake_common[@]}" \
      -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON >/dev/null
    cmake --build build-gtest -j"${jobs}" >/dev/null
    cmake --install build-gtest >/dev/null

    echo "windows-deps: wxWidgets (the long part)" >&2
    mkdir -p build-wx && (cd build-wx &&
      "${wx}/configure" --host=${CT_WIN_HOST} --prefix="${prefix}" \
        CPPFLAGS="-I${prefix}/include" LDFLAGS="-L${prefix}/lib" \
        --disable-shared --with-msw --with-cxx=17 \
        --with-libpng=sys --with-libjpeg=sys --with-zlib=sys \
        --without-libtiff --without-expat --with-regex=builtin \
        --without-opengl --disable-webview --disable-mediactrl --disable-stc \
        --disable-ribbon --disable-propgrid --disable-aui --disable-richtext \
        --disable-xrc --disable-htmlhelp --disable-webrequest --disable-debugreport \
        >configure.log 2>&1 &&
      { make -j"${jobs}" >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }; } &&
      make install >/dev/null)
  )
  status=$?
  set -e
  if [ "${status}" -ne 0 ]; then
    echo "windows-deps: the dependency build failed; its work folder ${work} is kept" >&2
    return 1
  fi

  # Boost is header-only where the code uses it: a folder that holds only
  # boost/, so the cross build never sees the rest of /usr/include.
  mkdir -p "${prefix}/boost-include"
  touch "${prefix}/.complete"
  rm -rf "${work}"
  echo "windows-deps: built in $((SECONDS - started)) s into ${prefix}" >&2
}
