# pkg-config ends a word of the flags it prints at a blank in a value
# unless the blank is escaped; it prints `\ `, as a shell reads it.
function(wox_pc_escape variable)
  string(REPLACE " " "\\ " escaped "${${variable}}")
  set(${variable} "${escaped}" PARENT_SCOPE)
endfunction()
