#!/bin/sh
# Renders the player's pictures from the SVG sources in resources/art into OUTDIR/images, as the
# resource bundle expects them. Run by the build; needs rsvg-convert and ImageMagick's convert.
# usage: render-images.sh ARTDIR OUTDIR
set -eu
art=$1
out=$2
tmp=$out/frames
mkdir -p "$out/images/win" "$tmp"

# logo COLOURS... : fills the logo template; $1 disc highlight, $2 disc shade, $3 symbol colour,
# $4..$6 the three waves' opacity; prints the SVG.
logo() {
    sed -e "s/@DISC_HI@/$1/" -e "s/@DISC_LO@/$2/" -e "s/@WAVE@/$3/" \
        -e "s/@W1@/$4/" -e "s/@W2@/$5/" -e "s/@W3@/$6/" "$art/logo.svg"
}
png() { rsvg-convert -w "$1" -h "$1" -o "$2"; }

logo '#85ff85' '#007d00' '#ffffff' 1 1 1 > "$tmp/logo.svg"
png 50 "$out/images/sonetra_50x50.png" < "$tmp/logo.svg"
png 128 "$out/images/AboutLogo.png" < "$tmp/logo.svg"
png 64 "$out/images/win/sonetra_tray_active.png" < "$tmp/logo.svg"
png 256 "$out/images/sonetra.png" < "$tmp/logo.svg"
# The desktop's scalable icon: the same logo, without the template's comment.
sed '/^<!--/,/-->$/d' "$tmp/logo.svg" > "$out/images/sonetra.svg"
logo '#e0e0e0' '#707070' '#f4f4f4' 0.45 0.45 0.45 | png 64 "$out/images/win/sonetra_tray_inactive.png"
png 64 "$out/images/win/sonetra_tray_error.png" < "$art/tray_error.svg"
png 25 "$out/images/thumb.png" < "$art/thumb.svg"

# The logo animation: the waves light up one after the other, then all blink.
i=0
for w in "0.15 0.15 0.15" "1 0.15 0.15" "1 1 0.15" "1 1 1" "0.15 0.15 0.15" "1 1 1"; do
    set -- $w
    logo '#85ff85' '#007d00' '#ffffff' "$1" "$2" "$3" | png 50 "$tmp/logo_$i.png"
    i=$((i + 1))
done
convert -delay 30 -loop 0 -dispose Background "$tmp"/logo_[0-9].png "$out/images/logo_animation.gif"

# The record animation: a pulsing red dot.
i=0
for g in 0 0.15 0.3 0.45 0.6 0.45 0.3 0.15; do
    sed "s/@GLOW@/$g/" "$art/rec.svg" | png 14 "$tmp/rec_$i.png"
    i=$((i + 1))
done
convert -delay 12 -loop 0 -dispose Background "$tmp"/rec_[0-9].png "$out/images/rec_animation.gif"
