#!/usr/bin/env bash
# Makes the effect assets from Debian tools and writes them beside this script:
#   wink-<id>.webp   the ten wink stills (Noto Color Emoji through ImageMagick's pango coder,
#                    a white sticker outline, transparent WebP)
#   dance.webm/.mp4  the dance clip: a dancer rendered frame by frame on a green background
#                    (keyed out by the page), VP9 + Opus, and H.264 + AAC when that encoder exists
#   ping/send/wizz   the three sounds, synthesized with sox, in Ogg Vorbis and MP3
# Needs: imagemagick libmagickcore-6.q16-6-extra (pango coder) fonts-noto-color-emoji webp
#        ffmpeg sox libsox-fmt-all lame. The outputs are committed; run this only to change them.
# Usage: make-assets.sh [stills] [dance] [sounds]   (all three when none is named)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The system's convert, whatever stands first on the PATH.
IM=/usr/bin/convert
[ -x "$IM" ] || IM=convert

emoji() { # emoji png-out pango-size
  "$IM" -background none "pango:<span font=\"Noto Color Emoji\" size=\"$3\">$1</span>" -trim +repage "$2"
}

sticker() { # in out size: white outline, padded square, transparent
  "$IM" "$1" -resize "$3x$3" -bordercolor none -border 14 \
    \( +clone -alpha extract -morphology dilate disk:7 -blur 0x1 -background white -alpha shape \) \
    +swap -background none -layers merge +repage -gravity center -extent "$(($3 + 28))x$(($3 + 28))" "$2"
}

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(stills dance sounds)
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }

# --- wink stills -----------------------------------------------------------------------------
stills() {
declare -A WINK=([knock]="✊" [kiss]="😘" [laugh]="😂" [smash]="🔨" [idea]="💡" [peek]="🫣"
  [ufo]="🛸" [splash]="💦" [bow]="🙇" [dance]="🕺")
for id in "${!WINK[@]}"; do
  emoji "${WINK[$id]}" "$work/$id.png" 180000
  sticker "$work/$id.png" "$work/$id-s.png" 228
  cwebp -quiet -q 82 -alpha_q 90 -m 6 "$work/$id-s.png" -o "$here/wink-$id.webp"
done
}

# --- dance clip ------------------------------------------------------------------------------
dance() {
W=240 H=320 FPS=24 SECONDS_LONG=6 BPM=120
GREEN="#00b140"
emoji "🕺" "$work/dancer.png" 130000
emoji "✨" "$work/spark.png" 40000
frames=$((FPS * SECONDS_LONG))
mkdir -p "$work/frames"
for ((i = 0; i < frames; i++)); do
  # Beat phase: the dancer bounces on every beat and sways over two beats.
  read -r dy rot sx sy sparkx sparky sparkon < <(python3 - "$i" "$FPS" "$BPM" <<'PY'
import math, sys
i, fps, bpm = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
t = i / fps
beat = t * bpm / 60
bounce = abs(math.sin(math.pi * beat))
dy = int(-26 * bounce)
rot = 11 * math.sin(math.pi * beat)
squash = 1 - 0.06 * (1 - bounce)
sx, sy = int(200 * (2 - squash)), int(200 * squash)
k = int(beat * 2)
sparkx = [30, 170, 60, 150, 20, 180][k % 6]
sparky = [40, 70, 110, 30, 150, 120][k % 6]
sparkon = 1 if (beat * 2) % 1 < 0.6 else 0
print(dy, round(rot, 2), sx, sy, sparkx, sparky, sparkon)
PY
)
  args=("$IM" -size "${W}x${H}" "xc:$GREEN"
    \( "$work/dancer.png" -resize "${sx}x${sy}!" -background none -rotate "$rot" \)
    -gravity south -geometry "+0+$((14 - dy))" -composite)
  if [ "$sparkon" = 1 ]; then
    args+=(\( "$work/spark.png" -resize 44x44 \) -gravity northwest -geometry "+$sparkx+$sparky" -composite)
  fi
  args+=("$work/frames/f$(printf %04d "$i").png")
  "${args[@]}"
done

# A two-bar groove at the clip's tempo: kick on every beat, hats between, a bass line, a stab.
beat=$(python3 -c "print(60/$BPM)")
sox -n -r 48000 -c 1 "$work/kick.wav" synth 0.22 sine 120-42 fade q 0.002 0.22 0.18 gain -2
sox -n -r 48000 -c 1 "$work/hat.wav" synth 0.06 whitenoise highpass 7000 fade q 0.001 0.06 0.05 gain -14
for n in 0 1 2 3 4 5 6 7; do
  case $n in 0 | 1) f=55 ;; 2 | 3) f=65.4 ;; 4 | 5) f=73.4 ;; *) f=49 ;; esac
  sox -n -r 48000 -c 1 "$work/bass$n.wav" synth "$(python3 -c "print($beat*0.9)")" sawtooth $f lowpass 600 \
    fade q 0.005 "$(python3 -c "print($beat*0.9)")" 0.08 gain -12
done
sox -n -r 48000 -c 1 "$work/stab.wav" synth 0.18 square 523.25 square 659.25 lowpass 2200 fade q 0.004 0.18 0.12 gain -22
parts=()
for n in 0 1 2 3 4 5 6 7; do
  at=$(python3 -c "print($n*$beat)")
  half=$(python3 -c "print($n*$beat+$beat/2)")
  sox "$work/kick.wav" "$work/k$n.wav" pad "$at"
  sox "$work/hat.wav" "$work/h$n.wav" pad "$half"
  sox "$work/bass$n.wav" "$work/b$n.wav" pad "$at"
  parts+=("$work/k$n.wav" "$work/h$n.wav" "$work/b$n.wav")
  if [ $((n % 2)) = 1 ]; then
    sox "$work/stab.wav" "$work/s$n.wav" pad "$half"
    parts+=("$work/s$n.wav")
  fi
done
sox -m -v 1 "${parts[@]}" "$work/bar2.wav" trim 0 "$(python3 -c "print(8*$beat)")" norm -3
sox "$work/bar2.wav" "$work/groove.wav" repeat 2 trim 0 "$SECONDS_LONG" fade q 0 "$SECONDS_LONG" 0.4

ffmpeg -loglevel error -y -framerate "$FPS" -i "$work/frames/f%04d.png" -i "$work/groove.wav" \
  -c:v libvpx-vp9 -b:v 900k -crf 27 -row-mt 1 -deadline good -pix_fmt yuv420p \
  -c:a libopus -b:a 64k -shortest "$here/dance.webm"
if ffmpeg -hide_banner -encoders 2>/dev/null | grep libx264 >/dev/null; then
  ffmpeg -loglevel error -y -framerate "$FPS" -i "$work/frames/f%04d.png" -i "$work/groove.wav" \
    -c:v libx264 -profile:v main -crf 28 -preset slow -pix_fmt yuv420p -movflags +faststart \
    -c:a aac -b:a 64k -shortest "$here/dance.mp4"
fi
}

# --- sounds ----------------------------------------------------------------------------------
sounds() {
# ping: a soft two-note bell (E6 then A6) with a touch of the octave.
sox -n -r 48000 -c 1 "$work/p1.wav" synth 0.16 sine 1318.5 sine 2637 fade q 0.003 0.16 0.14 remix 1 gain -10
sox -n -r 48000 -c 1 "$work/p2.wav" synth 0.42 sine 1760 sine 3520 fade q 0.003 0.42 0.38 remix 1 gain -9
sox "$work/p2.wav" "$work/p2d.wav" pad 0.09
sox -m "$work/p1.wav" "$work/p2d.wav" "$work/ping.wav" norm -4
# send: a short rising blip.
sox -n -r 48000 -c 1 "$work/send.wav" synth 0.13 sine 520-1180 fade q 0.004 0.13 0.09 norm -6
# wizz: a buzz that throbs for a second (a phone rattling on a table), with a bright two-tone
# call on top.
sox -n -r 48000 -c 1 "$work/buzz.wav" synth 1.05 sawtooth 92 synth 1.05 sine amod 23 lowpass 1600 \
  overdrive 8 tremolo 7 45 fade q 0.02 1.05 0.3 gain -8
sox -n -r 48000 -c 1 "$work/call1.wav" synth 0.12 triangle 988 fade q 0.003 0.12 0.06 gain -8
sox -n -r 48000 -c 1 "$work/call2.wav" synth 0.2 triangle 1319 fade q 0.003 0.2 0.14 gain -8
sox "$work/call2.wav" "$work/call2d.wav" pad 0.11
sox -m "$work/buzz.wav" "$work/call1.wav" "$work/call2d.wav" "$work/wizz.wav" norm -2
for s in ping send wizz; do
  sox "$work/$s.wav" -C 4 "$here/$s.ogg"
  lame --quiet -b 96 "$work/$s.wav" "$here/$s.mp3"
done
}

for part in stills dance sounds; do
  if wanted "$part"; then "$part"; fi
done
ls -l "$here"
