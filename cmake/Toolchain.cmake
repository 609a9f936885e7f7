# Compiler settings shared by every target.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The launcher makes compiles that use a precompiled header cacheable, also between
  # checkouts (see the script).
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_CURRENT_LIST_DIR}/ccache_launcher.sh ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

if(VELMORA_SANITIZE)
  # -O1 keeps sanitizer runs quick enough for the whole suite; UB reports abort the test.
  # Line tables (-g1, which wins over the build type's -g) are all the reports need:
  # full debug information at -O1 doubles the compile time of a file.
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds one source tree's files to a target; new files are picked up at the next build.
function(velmora_glob_sources out)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE part CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND found ${part})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
