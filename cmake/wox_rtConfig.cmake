# The package configuration of wox_rt: the imported target wox_rt::wox_rt,
# the shared library with the directory of the public headers, found from
# this file's own place.
include("${CMAKE_CURRENT_LIST_DIR}/wox_rtTargets.cmake")
