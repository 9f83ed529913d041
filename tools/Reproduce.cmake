# Runs both generators into SCRATCH and compares every file they write with the committed one.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})

function(reproduce folder)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result})")
  endif()
  file(GLOB made RELATIVE ${SCRATCH}/${folder} ${SCRATCH}/${folder}/*)
  foreach(file ${made})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${folder}/${file} ${SOURCE}/${folder}/${file}
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${folder}/${file} differs from what its generator makes now: regenerate it (tools/README.md)")
    endif()
  endforeach()
endfunction()

reproduce(Resources/IBL ${IBL_GENERATOR} ${SCRATCH}/Resources/IBL)
reproduce(Fonts ${FONT_GENERATOR} ${FONT} ${SCRATCH}/Fonts)
file(REMOVE_RECURSE ${SCRATCH})
