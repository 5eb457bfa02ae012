#!/usr/bin/env bash
# Makes the benchmark's lossless sources: 454x454 and 240x240, 60 frames at
# 10 fps, as Y4M 4:4:4; the gradient clips also at 390x390, each drawn at
# its own size; a zooming fractal for the byte budgets; and a 1080x1920
# Lottie file whose gradient changes colour all the time, for memory.
set -euo pipefail
out=$1
frames=${2:-60}
mkdir -p "$out"
# A watch face: flat colours with antialiased edges. A dial ring, twelve
# ticks, a fixed hour hand, a sweeping second hand and a growing arc.
c='st(0,X-227);st(1,Y-227);st(2,hypot(ld(0),ld(1)));st(3,atan2(ld(1),ld(0)));st(4,0.9);st(5,2*PI*T/6-PI/2);'
ring='clip(3.5-abs(ld(2)-205),0,1)'
tick='clip(3.5-abs(mod(ld(3)*12/(2*PI)+12.5,1)-0.5)*ld(2)*2*PI/12,0,1)*clip(ld(2)-168,0,1)*clip(190-ld(2),0,1)'
hour='clip(6.5-abs(ld(0)*sin(ld(4))-ld(1)*cos(ld(4))),0,1)*clip(110-(ld(0)*cos(ld(4))+ld(1)*sin(ld(4))),0,1)*clip(ld(0)*cos(ld(4))+ld(1)*sin(ld(4))+10,0,1)'
sec='clip(2.5-abs(ld(0)*sin(ld(5))-ld(1)*cos(ld(5))),0,1)*clip(185-(ld(0)*cos(ld(5))+ld(1)*sin(ld(5))),0,1)*clip(ld(0)*cos(ld(5))+ld(1)*sin(ld(5))+25,0,1)'
arc='clip(5.5-abs(ld(2)-150),0,1)*lt(mod(ld(3)+PI/2+2*PI,2*PI),2*PI*(T+0.1)/6.2)'
face() { # bg ring tick hour sec arc : one channel each
  echo "${c}st(6,$1);st(6,ld(6)+($2-ld(6))*$ring);st(6,ld(6)+($3-ld(6))*$tick);st(6,ld(6)+($6-ld(6))*$arc);st(6,ld(6)+($4-ld(6))*$hour);ld(6)+($5-ld(6))*$sec"
}
geq_face="geq=r='$(face 14 230 200 240 255 40)':g='$(face 22 230 200 150 40 200)':b='$(face 44 235 210 60 40 120)'"
# A photograph-like still (smooth colour fields with grain) panned under the
# screen.
plasma='st(0,sin(X/61)+sin(Y/37+sin(X/90))+sin((X+Y)/83)+sin(hypot(X-500,Y-420)/47))'
geq_photo="geq=r='${plasma};128+100*sin(ld(0)*1.1)':g='${plasma};120+90*sin(ld(0)*1.1+1.9)':b='${plasma};110+80*sin(ld(0)*0.9+3.9)'"
# Smooth gradients, the commonest watch background, where a screen of few
# colours bands unless it dithers: a diagonal gradient under an orbiting
# disc, a pulsing radial glow, a turning colour wheel, and a grey ramp under
# a passing dot (the monochrome screen's test).
disc='st(0,clip(18.5-hypot(X-227-150*cos(2*PI*T/6),Y-227-150*sin(2*PI*T/6)),0,1))'
geq_gradient="geq=r='${disc};(20+200*X/W)*(1-ld(0))+250*ld(0)':g='${disc};(30+120*Y/H)*(1-ld(0))+250*ld(0)':b='${disc};(160-100*X/W+60*Y/H)*(1-ld(0))+250*ld(0)'"
glow='st(0,exp(-pow(hypot(X-W/2,Y-H/2)/(W*(0.26+0.06*sin(2*PI*T/3))),2)))'
geq_glow="geq=r='${glow};8+247*ld(0)':g='${glow};10+160*ld(0)':b='${glow};30+30*ld(0)'"
wheel='st(0,min(hypot(X-W/2,Y-H/2)/(0.45*W),1));st(1,atan2(Y-H/2,X-W/2)+T*0.6);st(2,clip((0.45*W-hypot(X-W/2,Y-H/2))+0.5,0,1))'
hue() { echo "${wheel};255*((1-ld(0))+ld(0)*(0.5+0.5*cos(ld(1)$1)))*ld(2)"; }
geq_wheel="geq=r='$(hue "")':g='$(hue "-2*PI/3")':b='$(hue "+2*PI/3")'"
dot='st(0,clip(12.5-hypot(X-W*0.1-W*0.8*T/6,Y-H*0.75),0,1))'
geq_ramp="geq=r='${dot};255*X/(W-1)*(1-ld(0))':g='${dot};255*X/(W-1)*(1-ld(0))':b='${dot};255*X/(W-1)*(1-ld(0))'"
make() { # name graph
  ffmpeg -loglevel error -y -f lavfi -i "$2" -frames:v "$frames" -pix_fmt yuv444p "$out/$1_454.y4m"
  ffmpeg -loglevel error -y -i "$out/$1_454.y4m" -vf scale=240:240:flags=area -pix_fmt yuv444p "$out/$1_240.y4m"
}
make watchface "color=c=black:s=454x454:r=10,format=gbrp,$geq_face"
make photo "color=c=black:s=1200x1000:r=10:d=1,format=gbrp,$geq_photo,noise=alls=14:allf=u,loop=loop=-1:size=1,crop=454:454:x='n*5':y='n*2'"
make pattern "testsrc2=s=454x454:r=10"
make gradient "color=c=black:s=454x454:r=10,format=gbrp,$geq_gradient"
make glow "color=c=black:s=454x454:r=10,format=gbrp,$geq_glow"
make wheel "color=c=black:s=454x454:r=10,format=gbrp,$geq_wheel"
make greyramp "color=c=black:s=454x454:r=10,format=gbrp,$geq_ramp"

# The commonest watch backgrounds, where a screen of few colours bands
# unless it dithers, each drawn at every size it is measured at: a dark
# radial glow under a small orbiting dot, a sunset sky under a drifting
# cloud, and a dark night sky with the moon moving across.
orbit='st(0,clip(W*0.022+0.5-hypot(X-W/2-W*0.33*cos(2*PI*T/6),Y-H/2-W*0.33*sin(2*PI*T/6)),0,1))'
dglow='st(1,exp(-pow(hypot(X-W/2,Y-H/2)/(W*0.42),2)))'
geq_darkglow="geq=r='${orbit};${dglow};(4+30*ld(1))*(1-ld(0))+250*ld(0)':g='${orbit};${dglow};(6+44*ld(1))*(1-ld(0))+190*ld(0)':b='${orbit};${dglow};(16+80*ld(1))*(1-ld(0))+60*ld(0)'"
cloud='st(0,clip(1-hypot((X-W*(0.15+0.6*T/6))/(W*0.2),(Y-H*0.32)/(H*0.07)),0,1));st(0,ld(0)*ld(0)*(3-2*ld(0)));st(1,Y/H)'
geq_sky="geq=r='${cloud};(24+226*pow(ld(1),1.6))*(1-0.8*ld(0))+0.8*ld(0)*245':g='${cloud};(42+40*ld(1)+70*pow(ld(1),3))*(1-0.8*ld(0))+0.8*ld(0)*222':b='${cloud};(112+50*sin(PI*ld(1))-70*ld(1))*(1-0.8*ld(0))+0.8*ld(0)*228'"
moon='st(0,clip(W*0.07+0.5-hypot(X-W*(0.1+0.8*T/6),Y-H*(0.55-0.35*sin(PI*T/6))),0,1));st(1,Y/H)'
geq_darksky="geq=r='${moon};(3+22*ld(1))*(1-ld(0))+232*ld(0)':g='${moon};(5+30*ld(1))*(1-ld(0))+230*ld(0)':b='${moon};(22+50*ld(1))*(1-ld(0))+205*ld(0)'"
for size in 454 390 240; do
  for clip in darkglow sky darksky; do
    graph=geq_$clip
    ffmpeg -loglevel error -y -f lavfi -i "color=c=black:s=${size}x${size}:r=10,format=gbrp,${!graph}" \
      -frames:v "$frames" -pix_fmt yuv444p "$out/${clip}_${size}.y4m"
  done
done

# A fractal zooming in: detail that never settles, for the byte budgets.
for size in 454 240; do
  ffmpeg -loglevel error -y -f lavfi -i "mandelbrot=s=${size}x${size}:r=10:end_pts=6:end_scale=0.3" \
    -frames:v "$frames" -pix_fmt yuv444p "$out/fractal_${size}.y4m"
done

# A tall Lottie file (1080x1920, 15 fps, 20 s) whose gradient turns through
# the hues and brightens all the time: every stretch of its frames may want
# a palette of its own.
awk 'BEGIN {
  pi = atan2(0, -1)
  printf "{\"v\":\"5.7.4\",\"nm\":\"gradient\",\"fr\":15,\"ip\":0,\"op\":300,\"w\":1080,\"h\":1920,\"ddd\":0,\"assets\":[],\"layers\":[{\"ddd\":0,\"ind\":1,\"ty\":4,\"nm\":\"sky\",\"sr\":1,\"ip\":0,\"op\":300,\"st\":0,\"bm\":0,\"ao\":0,"
  printf "\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":0,\"k\":0},\"p\":{\"a\":0,\"k\":[540,960,0]},\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},"
  printf "\"shapes\":[{\"ty\":\"rc\",\"nm\":\"r\",\"d\":1,\"s\":{\"a\":0,\"k\":[1080,1920]},\"p\":{\"a\":0,\"k\":[0,0]},\"r\":{\"a\":0,\"k\":0}},"
  printf "{\"ty\":\"gf\",\"nm\":\"g\",\"o\":{\"a\":0,\"k\":100},\"r\":1,\"t\":1,\"s\":{\"a\":0,\"k\":[0,-960]},\"e\":{\"a\":0,\"k\":[0,960]},\"g\":{\"p\":5,\"k\":{\"a\":1,\"k\":["
  # Each key but the last gives its stops ("s"), the next key'"'"'s ("e") and
  # its easing; the last only its stops: rlottie animates nothing otherwise.
  for (t = 0; t <= 300; t += 5) {
    printf "%s{\"t\":%d", (t ? "," : ""), t
    if (t < 300) printf ",\"i\":{\"x\":[0.5],\"y\":[0.5]},\"o\":{\"x\":[0.5],\"y\":[0.5]}"
    for (key = 0; key < (t < 300 ? 2 : 1); key++) {
      printf ",\"%s\":[", key ? "e" : "s"
      for (stop = 0; stop < 5; stop++) {
        f = t + 5 * key
        h = 2 * pi * (f / 30 + stop / 5)
        v = 0.1 + 0.8 * f / 300 # brighter all the time: no colours come back
        printf "%s%.2f,%.3f,%.3f,%.3f", (stop ? "," : ""), stop / 4, v * (0.55 + 0.45 * cos(h)), v * (0.55 + 0.45 * cos(h - 2 * pi / 3)), v * (0.55 + 0.45 * cos(h + 2 * pi / 3))
      }
      printf "]"
    }
    printf "}"
  }
  printf "]}}}]}]}\n"
}' > "$out/gradient_1080x1920.json"

