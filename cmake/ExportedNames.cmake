# The exported functions are listed in one place, the public header: every
# declaration "VEXA_DECODE_CALL Vexa_Decode_Name(". This reads them into
# `out` in the order of the DLL's ordinals: the 26 functions of the first
# release sorted by name (ordinals 1 to 26), then those under the header's
# heading "Extension beyond the 26 functions" in the order declared there
# (27 on), so that a function added at the end never moves another's
# ordinal.
function(vexa_exported_names out header)
  file(READ "${header}" text)
  set(heading "Extension beyond the 26 functions")
  string(FIND "${text}" "${heading}" split)
  if(split EQUAL -1)
    message(FATAL_ERROR "${header} has no heading \"${heading}\"")
  endif()
  string(SUBSTRING "${text}" 0 ${split} first_release)
  string(SUBSTRING "${text}" ${split} -1 extension)
  set(pattern "VEXA_DECODE_CALL (Vexa_Decode_[A-Za-z]+)\\(")
  foreach(part first_release extension)
    string(REGEX MATCHALL "${pattern}" declarations "${${part}}")
    set(${part}_names "")
    foreach(declaration IN LISTS declarations)
      string(REGEX REPLACE "${pattern}" "\\1" name "${declaration}")
      list(APPEND ${part}_names ${name})
    endforeach()
  endforeach()
  list(SORT first_release_names)
  list(LENGTH first_release_names count)
  if(NOT count EQUAL 26)
    message(FATAL_ERROR "${header} declares ${count} functions before the extension, not 26")
  endif()
  set(${out} ${first_release_names} ${extension_names} PARENT_SCOPE)
endfunction()
