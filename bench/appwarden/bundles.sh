#!/usr/bin/env bash
# Sample bundles for appwarden's benchmarks and for scripts/order-startup-functions,
# which source this file. They go in $HOME/Applications: callers point HOME at a
# temporary folder, so that /Applications is never touched.

# make_bundle NAME IDENTIFIER: a bundle in $HOME/Applications; its main executable is
# put in place by the caller at the path this prints.
make_bundle() {
  local bundle=$HOME/Applications/$1.app
  mkdir -p "$bundle/Contents/MacOS"
  cat >"$bundle/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>$2</string>
<key>CFBundleExecutable</key><string>$1</string>
<key>CFBundleShortVersionString</key><string>1.0</string>
</dict></plist>
PLIST
  echo "$bundle/Contents/MacOS/$1"
}

# make_installed_codex: Codex installed in $HOME/Applications, not running, with a main
# executable of 1 KiB; prints the bundle's path.
make_installed_codex() {
  local executable
  executable=$(make_bundle Codex com.openai.codex)
  head -c 1024 /dev/zero >"$executable"
  chmod +x "$executable"
  echo "$HOME/Applications/Codex.app"
}
