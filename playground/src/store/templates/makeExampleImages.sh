#!/usr/bin/env bash
# Draws the three fictional example photographs the templates carry and writes
# them, with their media hashes, into exampleImageData.ts. The output is
# committed: a template names its images by hash, so they must not change on
# every run. Run again only to redraw them on purpose (needs ffmpeg).
set -euo pipefail
cd "$(dirname "$0")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

draw() { # name, filter graph
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "color=c=black:s=960x540:d=1" -vf "$2,noise=alls=10:allf=t+u" \
    -frames:v 1 -q:v 6 -pix_fmt yuvj420p -bitexact "$work/$1.jpg"
}

# A bench lit by a window at dawn, a figure bent over it.
draw workshop "geq=r='90+110*Y/H+25*sin(X/37)':g='60+70*Y/H':b='70+30*(1-Y/H)',\
drawbox=x=600:y=50:w=240:h=170:color=0xffd9a0@0.85:t=fill,drawbox=x=710:y=50:w=10:h=170:color=0x3a2a20:t=fill,\
drawbox=x=80:y=360:w=800:h=44:color=0x5a3a22:t=fill,drawbox=x=120:y=404:w=30:h=136:color=0x3a2416:t=fill,\
drawbox=x=810:y=404:w=30:h=136:color=0x3a2416:t=fill,drawbox=x=380:y=190:w=120:h=170:color=0x2a2a3a:t=fill,\
drawbox=x=410:y=140:w=60:h=60:color=0x6a4a3a:t=fill,drawbox=x=520:y=330:w=90:h=30:color=0x9a9aa8:t=fill"
# A desk lamp, a loose screw and a screwdriver on a worn table.
draw desk "geq=r='150+40*sin(X/23+Y/41)':g='120+30*sin(X/29)':b='95+20*cos(Y/17)',\
drawbox=x=0:y=0:w=960:h=210:color=0x2e3440@0.9:t=fill,drawbox=x=250:y=140:w=16:h=250:color=0x444c5a:t=fill,\
drawbox=x=190:y=110:w=170:h=60:color=0xd08770:t=fill,drawbox=x=200:y=390:w=130:h=24:color=0x3b4252:t=fill,\
drawbox=x=560:y=380:w=260:h=18:color=0xebcb8b:t=fill,drawbox=x=800:y=374:w=70:h=30:color=0xbf616a:t=fill,\
drawbox=x=470:y=420:w=20:h=20:color=0xd8dee9:t=fill"
# A graphite tray, a glazed cup and a ceramic pencil rest on a studio table.
draw ceramics "geq=r='215-40*Y/H':g='210-45*Y/H':b='200-50*Y/H',\
drawbox=x=0:y=330:w=960:h=210:color=0xb9a68e:t=fill,drawbox=x=140:y=300:w=360:h=70:color=0x4c4f55:t=fill,\
drawbox=x=580:y=210:w=150:h=160:color=0x6f9fa8:t=fill,drawbox=x=730:y=250:w=40:h=60:color=0x6f9fa8:t=4,\
drawbox=x=200:y=285:w=240:h=12:color=0x2b2b2b:t=fill,drawbox=x=560:y=400:w=220:h=26:color=0xe8e0d0:t=fill"

{
  echo '// Written by makeExampleImages.sh; do not edit. Each image is a 960 by 540'
  echo '// JPEG named by the SHA-256 of its bytes.'
  echo
  echo "import type { ExampleImageKey } from './types';"
  echo
  echo 'export const EXAMPLE_IMAGE_DATA: Readonly<Record<ExampleImageKey, { readonly hash: string; readonly dataUrl: string }>> = {'
  for name in workshop desk ceramics; do
    echo "  $name: {"
    echo "    hash: '$(sha256sum "$work/$name.jpg" | cut -d' ' -f1)',"
    echo "    dataUrl: 'data:image/jpeg;base64,$(base64 -w0 "$work/$name.jpg")',"
    echo '  },'
  done
  echo '};'
} > exampleImageData.ts
