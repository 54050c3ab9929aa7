# zun_make_fonts(target outdir): renders the fonts listed in Gfx/Fonts/Fonts.cmake
# with Tools/FontMaker into outdir. Adds the custom target `target`, built by
# default, and sets <target>_RESOURCES in the caller's scope: each .fnt followed
# by "AS ../../../Gfx/Fonts/<name>", ready for zun_embed_resources. The fonts are
# build outputs, never committed.
function(zun_make_fonts target outdir)
  include(${PROJECT_SOURCE_DIR}/Gfx/Fonts/Fonts.cmake)
  set(outputs)
  set(resources)
  foreach(entry ${ZUN_FONTS})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 source)
    list(SUBLIST fields 2 5 numbers)
    find_file(ZUN_FONT_${source} ${source} PATHS /usr/share/fonts/truetype/dejavu REQUIRED NO_DEFAULT_PATH)
    set(output ${outdir}/${name})
    add_custom_command(
      OUTPUT ${output}
      COMMAND FontMaker ${ZUN_FONT_${source}} ${output} ${numbers}
      DEPENDS FontMaker ${ZUN_FONT_${source}} ${PROJECT_SOURCE_DIR}/Gfx/Fonts/Fonts.cmake
      COMMENT "Rendering font ${name}"
      VERBATIM)
    list(APPEND outputs ${output})
    list(APPEND resources ${output} AS ../../../Gfx/Fonts/${name})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_RESOURCES ${resources} PARENT_SCOPE)
endfunction()
