#!/usr/bin/env bash
# Draws the about box's picture: two closed books, one standing and one lying, 64 x 64.
#   resources/draw_books.sh   (writes books.jpg beside this script; needs ImageMagick)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
convert -size 64x64 xc:'#f0f0f0' \
  -stroke '#303030' -strokewidth 1 \
  -fill '#2e5fa8' -draw 'rectangle 10,8 28,52' \
  -fill '#f6f1dc' -draw 'rectangle 28,10 31,50' \
  -fill '#1f4478' -draw 'rectangle 10,8 13,52' \
  -stroke none -fill '#e8c040' -draw 'rectangle 16,16 25,19' -draw 'rectangle 16,42 25,44' \
  -stroke '#303030' \
  -fill '#b8322c' -draw 'rectangle 24,40 58,54' \
  -fill '#f6f1dc' -draw 'rectangle 26,36 56,40' \
  -fill '#8a2420' -draw 'rectangle 24,51 58,54' \
  -stroke none -fill '#e8c040' -draw 'rectangle 30,44 52,46' \
  -fill '#5a8f3c' -draw 'rectangle 4,55 60,58' \
  -quality 92 "$here/books.jpg"
