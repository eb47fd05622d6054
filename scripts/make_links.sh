#!/bin/sh
# make_links.sh BIN_DIR NAMES_FILE: one symbolic link to ../kestrix per applet name.
set -e
mkdir -p "$1"
while IFS= read -r name; do
	ln -sfn ../kestrix "$1/$name"
done < "$2"
ln -sfn ../kestrix "$1/kestrix"
