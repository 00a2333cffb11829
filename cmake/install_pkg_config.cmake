# Run by `cmake --install`: writes the pkg-config file for the prefix
# installed to into WOX_PC_DIR below it, from WOX_PC_TEMPLATE (the file with
# `@WOX_PC_PREFIX@` still to fill). The prefix is written as an absolute
# path without `.` or `..`: its libdir serves as a program's run path, and
# stays right when the .pc file is copied or linked into another pkg-config
# directory. Installed directly, it is the prefix's real path (links
# resolved); staged under DESTDIR, the prefix as named, since the final
# place is not on this file system yet. A tree moved later is read with
# `pkg-config --define-prefix`, which takes the prefix from the file's place.
include("${CMAKE_CURRENT_LIST_DIR}/pkg_config_escape.cmake")
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE wox_pc_named_prefix)
if("$ENV{DESTDIR}" STREQUAL "")
  file(REAL_PATH "${wox_pc_named_prefix}" WOX_PC_PREFIX)
else()
  set(WOX_PC_PREFIX "${wox_pc_named_prefix}")
endif()
string(REGEX REPLACE "(.)/$" "\\1" WOX_PC_PREFIX "${WOX_PC_PREFIX}")
wox_pc_escape(WOX_PC_PREFIX)
file(READ "${WOX_PC_TEMPLATE}" wox_pc_text)
string(CONFIGURE "${wox_pc_text}" wox_pc_text @ONLY)

# Written beside its place and installed from there, so that the install
# lists it (and the uninstall removes it) as any other file. Freshly
# written, it is newer than any file installed before, which file(INSTALL)
# so never takes as up to date.
set(wox_pc_written "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${WOX_PC_DIR}/wox_rt.pc.written")
file(WRITE "${wox_pc_written}" "${wox_pc_text}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${WOX_PC_DIR}" TYPE FILE FILES "${wox_pc_written}"
  RENAME wox_rt.pc)
file(REMOVE "${wox_pc_written}")
