# Checks with objdump that the built library holds no x87 arithmetic: no instruction whose result follows
# the precision control that the host leaves in the x87 unit (add, subtract, multiply, divide, square
# root, in all their forms). Loads, stores and compares of the C runtime's long double code do not depend
# on it and may stay.

# Called as cmake -DTOOL=<objdump> -DLIBRARY=<file> -P check_x87_arithmetic.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TOOL} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${LIBRARY}: ${TOOL} -d failed")
endif()
string(REGEX MATCHALL "[^\n]*\tf(i?(add|sub|subr|mul|div|divr)[psl]?|sqrt)( [^\n]*)?\n" found "${listing}")
if(found)
  list(LENGTH found count)
  list(JOIN found "" lines)
  message(FATAL_ERROR "${LIBRARY}: ${count} x87 arithmetic instructions:\n${lines}")
endif()
message(STATUS "no x87 arithmetic in ${LIBRARY}")
