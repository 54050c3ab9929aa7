# The interface's image sets, drawn at build time by Tools/ImageSetMaker from the
# readable descriptions beside this file (<name>.xml) and embedded as
# "../../../Gfx/Imagesets/<name>.is".
set(ZUN_IMAGE_SETS
  autoscroll
  brelmont
  button
  buttonab
  checkbox
  colorpicker
  csurface
  csurfacebg2
  csurfacebg2b
  editbox
  framedecor
  framex1
  framex2
  groupcaption
  instancename
  knob3
  knob4
  knoblabels
  multichange
  popup
  popup2
  ruler
  scroller
  shadow
  shadowhard
  shadowknob
  statusbar
  texture
)
