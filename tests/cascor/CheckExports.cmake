# Compares the dynamic symbols that a shared library defines (nm -D
# --defined-only) with a checked-in list, one name a line ('#' lines are
# comments). Run as: cmake -DLIBRARY=... -DEXPORTS=... -P CheckExports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@@VERSION]"; the version node itself has type A.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^@ ]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND actual "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
file(STRINGS ${EXPORTS} expected REGEX "^[A-Za-z_]")
list(SORT actual)
list(SORT expected)
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
set(lost ${expected})
list(REMOVE_ITEM lost ${actual})
if(extra OR lost)
  list(JOIN extra "\n  " extra_text)
  list(JOIN lost "\n  " lost_text)
  message(FATAL_ERROR "the exports of ${LIBRARY} differ from ${EXPORTS}\n"
    "exported but not listed:\n  ${extra_text}\nlisted but not exported:\n  ${lost_text}")
endif()
list(LENGTH actual count)
message(STATUS "${count} symbols, as listed")
