# zun_compile_xml(target output-dir xml...): compiles each readable XML file into
# <output-dir>/<file name without extension>.bin at build time with
# Tools/XMLCompiler, rebuilt when the file or the compiler changes. A relative
# output-dir is taken from the current binary directory. Adds the custom target
# `target`, built by default, and sets in the caller's scope:
#   <target>_OUTPUTS    the .bin files, in the order given;
#   <target>_RESOURCES  each .bin followed by "AS <file name of its .xml>", ready for
#                       zun_embed_resources so the resource keeps the XML's name.
# A target in another folder that uses the outputs needs add_dependencies on `target`.
function(zun_compile_xml target outdir)
  if(NOT ARGN)
    message(FATAL_ERROR "zun_compile_xml(${target}): no XML files given")
  endif()
  get_filename_component(outdir "${outdir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(outputs)
  set(resources)
  foreach(xml ${ARGN})
    get_filename_component(source "${xml}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(name "${source}" NAME)
    get_filename_component(stem "${source}" NAME_WLE)
    set(output "${outdir}/${stem}.bin")
    if(output IN_LIST outputs)
      message(FATAL_ERROR "zun_compile_xml(${target}): two files compile to ${output}")
    endif()
    add_custom_command(
      OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${outdir}"
      COMMAND XMLCompiler "${source}" "${output}"
      DEPENDS XMLCompiler "${source}"
      COMMENT "Compiling ${name}"
      VERBATIM)
    list(APPEND outputs "${output}")
    list(APPEND resources "${output}" AS "${name}")
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(${target}_OUTPUTS ${outputs} PARENT_SCOPE)
  set(${target}_RESOURCES ${resources} PARENT_SCOPE)
endfunction()
