#!/usr/bin/env bash
# Draws the launcher's own artwork with ImageMagick and writes the committed results
# beside this script:
#   splash.jpg  the product picture of the splash window: a baseline JPEG of
#               264 x 386 pixels whose light round-cornered frame and dark corners
#               are part of its pixels (the paint draws no frame around it);
#               the launcher carries splash.bmp, its pixels as GDI+ decodes them,
#               as 24-bit uncompressed rows that start-up draws from where they
#               lie, so that no decoder starts on the way to the first paint
#               (other JPEG decoders round differently): after new
#               artwork, write it from a built Windows tree with
#                 scripts/wine-run.sh build/windows/tests/launcher/launcher_resources_test.exe \
#                   --write-splash-bmp 'Z:\PATH\TO\resources\splash.jpg' 'Z:\PATH\TO\resources\splash.bmp'
#               (LauncherResources checks that the two decode alike);
#   tirvo.ico   the program's icon: PNG-compressed 32-bit images of 16, 24, 32, 48,
#               64, 128 and 256 pixels, a white "T" on an orange rounded square.
# Only shapes are drawn, no fonts, so the result is the same on every machine.
set -euo pipefail
cd "$(dirname "$0")"

DARK='#2A2C30'      # the splash window's background
ORANGE='#E8770A'    # the accent colour
LIGHT='#E9E6DF'     # the frame
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- The product picture: a modular rack, three modules with knobs, jacks and lights.
rack_module() {  # top y, accent count
  local y=$1 lights=$2 draw=""
  draw+="fill #3B3E44 stroke #55595F stroke-width 2 roundrectangle 34,$y 230,$((y + 78)) 6,6 "
  draw+="fill #1C1D20 stroke none circle 44,$((y + 10)) 47,$((y + 10)) circle 220,$((y + 10)) 223,$((y + 10)) "
  draw+="circle 44,$((y + 68)) 47,$((y + 68)) circle 220,$((y + 68)) 223,$((y + 68)) "
  local x
  for x in 72 112 152; do
    draw+="fill #202226 stroke #8A8E95 stroke-width 2 circle $x,$((y + 32)) $((x + 13)),$((y + 32)) "
    draw+="stroke $ORANGE stroke-width 3 line $x,$((y + 32)) $((x + 8)),$((y + 22)) "
  done
  for x in 72 112 152 192; do
    draw+="fill #111214 stroke #6C7077 stroke-width 2 circle $x,$((y + 62)) $((x + 5)),$((y + 62)) "
  done
  local i
  for ((i = 0; i < lights; i++)); do
    draw+="fill $ORANGE stroke none circle 196,$((y + 22 + i * 10)) 199,$((y + 22 + i * 10)) "
  done
  printf '%s' "$draw"
}

convert -size 264x386 "xc:$DARK" \
  \( -size 244x366 gradient:'#34373C-#1E2023' \) -geometry +10+10 -composite \
  -fill none -stroke "$LIGHT" -strokewidth 6 -draw "roundrectangle 10,10 253,375 22,22" \
  -stroke none -fill "$ORANGE" -draw "rectangle 34,44 230,50" \
  -draw "$(rack_module 70 1)" \
  -draw "$(rack_module 162 2)" \
  -draw "$(rack_module 254 3)" \
  -fill "$ORANGE" -draw "rectangle 34,346 230,350" \
  \( +clone -fill "$DARK" -colorize 100 -fill white -draw "roundrectangle 7,7 256,378 25,25" \) \
  -compose copy_opacity -composite -background "$DARK" -compose over -flatten \
  -strip -type TrueColor -interlace none -sampling-factor 2x2 -quality 92 \
  "JPEG:splash.jpg"

# --- The icon: drawn once large and reduced, with the bar of the T thick enough to
# read at 16 pixels.
convert -size 1024x1024 xc:none \
  -fill "$ORANGE" -draw "roundrectangle 32,32 991,991 200,200" \
  -fill white -draw "rectangle 220,230 804,400" -draw "rectangle 427,230 597,820" \
  "PNG32:$work/master.png"
sizes=(16 24 32 48 64 128 256)
for s in "${sizes[@]}"; do
  convert "$work/master.png" -filter Lanczos -resize "${s}x${s}" -strip \
    -define png:color-type=6 "PNG32:$work/icon-$s.png"
done

# An .ico whose every image is a PNG stream, smallest first.
python3 - "$work" tirvo.ico "${sizes[@]}" <<'PY'
import struct, sys
work, out, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = [open(f"{work}/icon-{s}.png", "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b""
for size, data in zip(sizes, images):
    side = 0 if size == 256 else size  # 0 stands for 256 in the directory
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(out, "wb") as f:
    f.write(header + entries + b"".join(images))
PY
echo "wrote splash.jpg and tirvo.ico; now write splash.bmp from splash.jpg (see above)"
