#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config clang clang-format
  # support layer, service client, cache
  libxml2-dev libssl-dev libcurl4-openssl-dev libsimpleini-dev libicu-dev libcpp-httplib-dev
  libsqlcipher-dev sqlcipher
  # locales: the sources from which a test compiles a Chinese locale
  locales
  # the local OFD service: packages, drawing, fonts, images
  libzip-dev libdeflate-dev libcairo2-dev libpng-dev libfreetype-dev libfontconfig-dev
  libgdk-pixbuf-2.0-dev
  libjbig2dec0-dev fonts-noto-cjk
  # the service's allocator
  libjemalloc-dev
  # PDF documents in the service: Poppler draws them onto cairo, its core walks
  # a page first to meter it; its CJK encodings (GBK-EUC-H and friends) that
  # Chinese PDF invoices use; qpdf reads their signature fields
  libpoppler-glib-dev libpoppler-private-dev poppler-data libqpdf-dev
  # invoices: their QR codes read with ZBar, the ledger written as an Excel workbook
  libzbar-dev libxlsxwriter-dev
  # the window, and Qt's own texts (standard buttons, file dialogs) in Chinese
  qt6-base-dev qt6-webengine-dev qt6-svg-dev qt6-translations-l10n
  # the page views choose Qt Quick's renderer
  qt6-declarative-dev
  # the invoice sheets' preview and printing read the sheets' PDF with QtPdf
  qt6-pdf-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth poppler-utils
  # the PDF tests encrypt their own small PDFs
  qpdf
  # the page tests draw QR codes and read them back
  libqrencode-dev zbar-tools
  # packaging: the icon's PNG sizes, and the checks of the package's desktop entry and MIME type
  librsvg2-bin desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl file
  # the load-balancer test and benchmark put nginx in front of ofdservice instances
  nginx
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
