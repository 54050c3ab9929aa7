# The interface's bitmap fonts, rendered at build time by Tools/FontMaker from
# DejaVu (fonts-dejavu-core) and embedded under their resource names. One entry
# per font: resource file name, source font, ascent, descent, reserved metric and
# height in points, width factor (below 1 for the condensed styles). A point is
# a pixel at 100 %. Drawn at 100 %, every font's letters stand at least 11
# pixels from ascender to descender (at half coverage; a 12-point regular
# face is the least that does), the smallest text legible at 100 %.
set(ZUN_FONTS
  "base.fnt|DejaVuSans.ttf|16.5|3.75|3.375|12.0|1.0"
  "base_b.fnt|DejaVuSans-Bold.ttf|16.5|3.75|3.375|12.0|1.0"
  "compact.fnt|DejaVuSans.ttf|15.625|3.75|2.75|12.0|0.88"
  "compact-small.fnt|DejaVuSans.ttf|15.625|3.75|2.75|12.0|0.88"
  "micro.fnt|DejaVuSans-Bold.ttf|15.5|3.5|2.5|11.5|0.85"
  "micro-sm.fnt|DejaVuSans.ttf|15.625|3.75|2.75|12.0|0.88"
  "micro-sm2.fnt|DejaVuSans.ttf|15.625|3.75|2.75|12.0|0.88"
  "small.fnt|DejaVuSans.ttf|15.625|3.75|2.75|12.0|1.0"
  "title.fnt|DejaVuSans-Bold.ttf|16.625|4.75|3.5|12.5|1.0"
)
