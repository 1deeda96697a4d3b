# Run by CPack on the tree about to be packed, after the install has stripped
# the programs and libraries: also drops the compiler's version strings
# (.comment, .note), which nothing reads at run time, as Debian's own
# packaging tools do.
file(GLOB_RECURSE files LIST_DIRECTORIES FALSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_PELORIN_OBJCOPY}" --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${file}")
    endif()
  endif()
endforeach()
