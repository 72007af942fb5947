# Every arrow points down: a file may include the headers of its own layer and of the layers
# below it, never of one above or beside it. The platform's floors stand in the order
# base -> raster -> formats -> metafile -> picture; settings needs only base; reduce,
# component, tools and shell stand above the whole platform, tools and shell side by side.
#
# Included by the top CMakeLists.txt, which checks the sources when it configures; run alone
# (by ctest, and by the build's check_floors target) as
#   cmake -DMIREL_SOURCE_DIR=<folder> -P cmake/CheckFloors.cmake
# Either way an include that points up stops with the file and line that holds it.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(mirel_check_floors Root)
  get_filename_component(Root ${Root} ABSOLUTE)
  set(Platform platform/base platform/raster platform/formats platform/metafile
               platform/picture)
  set(Layers ${Platform} settings reduce component tools shell)
  # What each layer may include besides itself.
  set(May_platform/base "")
  set(May_platform/raster platform/base)
  set(May_platform/formats platform/base platform/raster)
  set(May_platform/metafile platform/base platform/raster platform/formats)
  set(May_platform/picture platform/base platform/raster platform/formats platform/metafile)
  set(May_settings platform/base)
  set(May_reduce ${Platform})
  set(May_component ${Platform} settings reduce)
  set(May_tools ${Platform} settings reduce component)
  set(May_shell ${Platform} settings reduce component)

  set(Faults "")
  foreach(Layer IN LISTS Layers)
    file(GLOB_RECURSE Files ${Root}/${Layer}/*.h ${Root}/${Layer}/*.cpp)
    foreach(File IN LISTS Files)
      file(STRINGS ${File} Includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(Line IN LISTS Includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" Path "${Line}")
        # The layer of the header: platform/<floor>, or the top folder; a bare name is
        # beside the file.
        if(Path MATCHES "^(platform/[^/]+)/")
          set(Of ${CMAKE_MATCH_1})
        elseif(Path MATCHES "^([^/]+)/")
          set(Of ${CMAKE_MATCH_1})
        else()
          continue()
        endif()
        if(Of STREQUAL Layer OR NOT Of IN_LIST Layers)
          continue()
        endif()
        list(FIND May_${Layer} ${Of} Below)
        if(Below EQUAL -1)
          # The line number: the newlines before the include, plus one.
          file(READ ${File} Text)
          string(FIND "${Text}" "${Line}" At)
          string(SUBSTRING "${Text}" 0 ${At} Before)
          string(REGEX MATCHALL "\n" Newlines "${Before}")
          list(LENGTH Newlines Count)
          math(EXPR Number "${Count} + 1")
          file(RELATIVE_PATH Name ${Root} ${File})
          string(APPEND Faults "\n  ${Name}:${Number}: ${Layer} includes \"${Path}\" of ${Of}, "
                 "which is not below it")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(NOT Faults STREQUAL "")
    message(FATAL_ERROR "An include points up:${Faults}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT DEFINED MIREL_SOURCE_DIR)
    message(FATAL_ERROR "Give the folder to check: -DMIREL_SOURCE_DIR=<folder>")
  endif()
  mirel_check_floors(${MIREL_SOURCE_DIR})
endif()
