# The exported functions are listed in one place, the public header: every
# declaration "VEXA_DECODE_CALL Vexa_Decode_Name(". This reads them, sorted
# (the order of the DLL's ordinals), into `out`.
function(vexa_exported_names out header)
  file(READ "${header}" text)
  string(REGEX MATCHALL "VEXA_DECODE_CALL Vexa_Decode_[A-Za-z]+\\(" declarations "${text}")
  set(names "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "VEXA_DECODE_CALL (Vexa_Decode_[A-Za-z]+)\\(" "\\1" name "${declaration}")
    list(APPEND names ${name})
  endforeach()
  list(SORT names)
  list(LENGTH names count)
  if(NOT count EQUAL 26)
    message(FATAL_ERROR "${header} declares ${count} functions, not 26")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
