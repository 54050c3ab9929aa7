# zun_make_image_sets(target outdir fontdir fonttarget): draws the image sets
# listed in Gfx/Imagesets/Imagesets.cmake from their readable descriptions with
# Tools/ImageSetMaker into outdir, in one run (the text of the logo needs the
# fonts of fonttarget, made in fontdir). Adds the custom target `target`, built by
# default, and sets <target>_RESOURCES in the caller's scope: each .is followed by
# "AS ../../../Gfx/Imagesets/<name>.is", ready for zun_embed_resources. The sets
# are build outputs, never committed.
function(zun_make_image_sets target outdir fontdir fonttarget)
  include(${PROJECT_SOURCE_DIR}/Gfx/Imagesets/Imagesets.cmake)
  set(descriptions)
  set(outputs)
  set(resources)
  foreach(name ${ZUN_IMAGE_SETS})
    list(APPEND descriptions ${PROJECT_SOURCE_DIR}/Gfx/Imagesets/${name}.xml)
    list(APPEND outputs ${outdir}/${name}.is)
    list(APPEND resources ${outdir}/${name}.is AS ../../../Gfx/Imagesets/${name}.is)
  endforeach()
  # The maker is an instrumented build-time program in sanitizer builds; its
  # exit is not a test, so leak checking stays off for it.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:ImageSetMaker> --describe ${fontdir} ${outdir} ${descriptions}
    DEPENDS ImageSetMaker ${fonttarget} ${fontdir}/base_b.fnt ${descriptions}
            ${PROJECT_SOURCE_DIR}/Gfx/Imagesets/Imagesets.cmake
    COMMENT "Drawing the image sets"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_RESOURCES ${resources} PARENT_SCOPE)
endfunction()
