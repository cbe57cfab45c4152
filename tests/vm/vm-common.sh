# What the virtual-machine tests share (sourced by run-vm-test and
# run-powercut-test): the packages they need, Debian's kernel package kept in
# the work folder, the kernel modules with their dependencies, and programs
# copied with their libraries into an initramfs. The caller sets `work`
# (absolute), `root` (the initramfs tree) before copying, and `say`.

# --- 1. packages and kernel -------------------------------------------------

as_root() {
  if [[ ${EUID} -eq 0 ]]; then
    env DEBIAN_FRONTEND=noninteractive "$@"
  else
    sudo -n env DEBIAN_FRONTEND=noninteractive "$@"
  fi
}

can_be_root() { [[ ${EUID} -eq 0 ]] || sudo -n true 2>/dev/null; }

apt_updated=no
apt_update_once() {
  if [[ ${apt_updated} == no ]]; then
    as_root apt-get update -q >/dev/null
    apt_updated=yes
  fi
}

# ensure_packages [COMMAND:PACKAGE ...]: the common ones and the caller's.
ensure_packages() {
  local missing=() extra
  for extra in "$@"; do
    command -v "${extra%%:*}" >/dev/null || missing+=("${extra#*:}")
  done
  command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
  # The initramfs holds no libraries for busybox: it must be the static one.
  dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q 'ok installed' || missing+=(busybox-static)
  command -v cpio >/dev/null || missing+=(cpio)
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if ! command -v apt-get >/dev/null || ! can_be_root; then
    say "SKIP: needs the Debian packages ${missing[*]} (install them as root)"
    exit 77
  fi
  say "installing ${missing[*]}"
  apt_update_once
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# Debian's kernel, the package that linux-image-amd64 depends on, kept in
# the build tree so a second run needs no download.
# fetch_kernel [STATUS]: exits with STATUS (default 1) when there is none.
fetch_kernel() {
  local cache=${work}/kernel package deb missing_status=${1:-1}
  mkdir -p "${cache}"
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  if [[ -z ${package} ]] && can_be_root; then
    apt_update_once
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}')
  fi
  if [[ -n ${package} ]]; then
    deb=$(ls "${cache}/${package}"_*.deb 2>/dev/null | head -n 1 || true)
    if [[ -z ${deb} ]]; then
      say "downloading ${package}"
      (cd "${cache}" && apt-get download -q "${package}" 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
      deb=$(ls "${cache}/${package}"_*.deb 2>/dev/null | head -n 1 || true)
    fi
  else
    # No package lists: take whatever kernel an earlier run kept.
    deb=$(ls "${cache}"/linux-image-*.deb 2>/dev/null | head -n 1 || true)
  fi
  if [[ -z ${deb} ]]; then
    say "$([[ ${missing_status} == 77 ]] && echo SKIP || echo FAIL): could not get Debian's kernel package (${package:-linux-image-amd64})"
    exit "${missing_status}"
  fi
  kernel_root=${deb%.deb}
  if [[ ! -d ${kernel_root}/boot ]]; then
    rm -rf "${kernel_root}.tmp"
    dpkg-deb -x "${deb}" "${kernel_root}.tmp"
    mv "${kernel_root}.tmp" "${kernel_root}"
  fi
  vmlinuz=$(ls "${kernel_root}"/boot/vmlinuz-* | head -n 1)
  kernel_config=$(ls "${kernel_root}"/boot/config-* | head -n 1)
  modules_dir=$(ls -d "${kernel_root}"/lib/modules/* | head -n 1)
}

# --- 2. kernel modules and programs for the initramfs ----------------------------

# The kernel modules for uhid and hidraw, dependencies first. The package
# has no modules.dep (depmod makes it on installation), so the dependencies
# come from each module's own "depends=" field, which is what depmod uses.
module_order=()
module_file() {
  local name=$1 alt
  alt=$(echo "${name}" | tr '_-' '-_')
  find "${modules_dir}/kernel" \( -name "${name}.ko*" -o -name "${alt}.ko*" \) -print -quit
}
add_module() {
  local name=$1 file dep
  for dep in "${module_order[@]+"${module_order[@]}"}"; do
    [[ ${dep} == "${name}" ]] && return 0
  done
  file=$(module_file "${name}")
  if [[ -z ${file} ]]; then
    if grep -Eq "/(${name}|$(echo "${name}" | tr '_-' '-_'))\.ko" "${modules_dir}/modules.builtin"; then
      return 0  # built into the kernel
    fi
    say "FAIL: kernel module ${name} is neither in the package nor built in"
    exit 1
  fi
  for dep in $(module_info_depends "${file}" | tr ',' ' '); do
    add_module "${dep}"
  done
  module_order+=("${name}")
}
module_info_depends() {
  local file=$1
  case ${file} in
    *.ko.xz) xz -dc "${file}" ;;
    *.ko.zst) zstd -dc "${file}" ;;
    *.ko.gz) gzip -dc "${file}" ;;
    *) cat "${file}" ;;
  esac | tr '\0' '\n' | sed -n 's/^depends=//p' | head -n 1
}
copy_module() {
  local name=$1 file target
  file=$(module_file "${name}")
  target=${root}/lib/modules/${name}.ko
  case ${file} in
    *.ko.xz) xz -dc "${file}" >"${target}" ;;
    *.ko.zst) zstd -dc "${file}" >"${target}" ;;
    *.ko.gz) gzip -dc "${file}" >"${target}" ;;
    *) cp "${file}" "${target}" ;;
  esac
}

# A program and the shared libraries it loads, at the same paths.
copy_program() {
  local program=$1 lib
  cp "${program}" "${root}/bin/"
  for lib in $(ldd "${program}" | awk '$3 ~ /^\// {print $3} $1 ~ /^\// {print $1}'); do
    mkdir -p "${root}$(dirname "${lib}")"
    cp -L "${lib}" "${root}${lib}"
  done
}

# An initramfs tree in ${root} with the static busybox and its applets.
initramfs_base() {
  rm -rf "${root}"
  mkdir -p "${root}"/{bin,dev,proc,sys,tmp,run,lib/modules,expect}
  cp /bin/busybox "${root}/bin/busybox"
  for applet in $(/bin/busybox --list); do
    [[ -e ${root}/bin/${applet} ]] || ln -s busybox "${root}/bin/${applet}"
  done
}

# Packs ${root} into ${work}/initramfs.gz.
initramfs_pack() {
  (cd "${root}" && find . | cpio -o -H newc --quiet | gzip -1) >"${work}/initramfs.gz"
}
