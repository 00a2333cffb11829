# Run by `cmake --install`: installs the pkg-config file written for the
# prefix installed to (WOX_PC_FORMS/system for /usr, else
# WOX_PC_FORMS/relocatable) into WOX_PC_DIR below it.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  set(wox_pc_file "${WOX_PC_FORMS}/system/wox_rt.pc")
else()
  set(wox_pc_file "${WOX_PC_FORMS}/relocatable/wox_rt.pc")
endif()
# file(INSTALL) takes a file of the same time stamp as up to date, and both
# forms are written together: an installed file of the other form goes first.
set(wox_pc_installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${WOX_PC_DIR}/wox_rt.pc")
if(EXISTS "${wox_pc_installed}")
  file(DIFFERENT wox_pc_changed FILES "${wox_pc_installed}" "${wox_pc_file}")
  if(wox_pc_changed)
    file(REMOVE "${wox_pc_installed}")
  endif()
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${WOX_PC_DIR}" TYPE FILE FILES "${wox_pc_file}")
