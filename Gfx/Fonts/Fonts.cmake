# The interface's bitmap fonts, rendered at build time by Tools/FontMaker from
# DejaVu (fonts-dejavu-core) and embedded under their resource names. One entry
# per font: resource file name, source font, ascent, descent, reserved metric and
# height in points, width factor (below 1 for the condensed styles).
set(ZUN_FONTS
  "base.fnt|DejaVuSans.ttf|14.5|3.25|3.0|10.5|1.0"
  "base_b.fnt|DejaVuSans-Bold.ttf|14.5|3.25|3.0|10.5|1.0"
  "compact.fnt|DejaVuSans.ttf|13.75|3.375|2.375|10.5|0.88"
  "compact-small.fnt|DejaVuSans.ttf|9.875|2.375|1.75|7.5|0.88"
  "micro.fnt|DejaVuSans-Bold.ttf|15.5|2.25|2.5|11.5|0.85"
  "micro-sm.fnt|DejaVuSans.ttf|12.375|3.625|2.0|9.0|0.88"
  "micro-sm2.fnt|DejaVuSans.ttf|10.375|2.125|1.625|8.0|0.88"
  "small.fnt|DejaVuSans.ttf|9.875|2.375|1.75|7.5|1.0"
  "title.fnt|DejaVuSans-Bold.ttf|16.625|4.75|3.5|12.5|1.0"
)
