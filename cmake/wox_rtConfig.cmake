# The package configuration of wox_rt: the imported target wox_rt::wox_rt,
# the shared library with the directory of the public headers, found from
# this file's own place.
include("${CMAKE_CURRENT_LIST_DIR}/wox_rtTargets.cmake")

# A program linked to the target finds the library where it is installed
# without LD_LIBRARY_PATH, also once the program is installed itself (CMake
# replaces only its own build run path then): the target carries a run path
# to its library directory, found from this file's place (<libdir>/cmake/
# wox_rt). A directory the linker searches by default gets none.
get_filename_component(_wox_rt_libdir "${CMAKE_CURRENT_LIST_DIR}/../.." REALPATH)
set(_wox_rt_default_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
foreach(_wox_rt_language C CXX Fortran)
  list(APPEND _wox_rt_default_dirs ${CMAKE_${_wox_rt_language}_IMPLICIT_LINK_DIRECTORIES})
endforeach()
set(_wox_rt_default FALSE)
foreach(_wox_rt_dir ${_wox_rt_default_dirs})
  get_filename_component(_wox_rt_dir "${_wox_rt_dir}" REALPATH)
  if(_wox_rt_dir STREQUAL _wox_rt_libdir)
    set(_wox_rt_default TRUE)
  endif()
endforeach()
if(NOT _wox_rt_default)
  set_property(TARGET wox_rt::wox_rt PROPERTY INTERFACE_LINK_OPTIONS "-Wl,-rpath,${_wox_rt_libdir}")
endif()
unset(_wox_rt_libdir)
unset(_wox_rt_default_dirs)
unset(_wox_rt_language)
unset(_wox_rt_default)
unset(_wox_rt_dir)
