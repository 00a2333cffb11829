# Run after linking a library of the open back end: fails the build, and
# removes the library, when it needs the C++ runtime library (libstdc++
# costs every program's start-up a few milliseconds and a megabyte).
#   cmake -DREADELF=<readelf> -DLIBRARY=<file> -P no_cxx_runtime.cmake
execute_process(COMMAND ${READELF} --dynamic --wide ${LIBRARY}
  OUTPUT_VARIABLE dynamic ERROR_VARIABLE error RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read ${LIBRARY}: ${error}")
endif()
if(dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[(libstdc\\+\\+[^]\n]*)\\]")
  file(REMOVE ${LIBRARY})
  message(FATAL_ERROR "${LIBRARY} needs ${CMAKE_MATCH_1}, which the back end does without: no new or "
    "delete, std::vector, std::string, std::function, iostreams, std::chrono clocks or function-local "
    "statics of non-trivial type (nm -D --undefined-only on the library names what it took)")
endif()
