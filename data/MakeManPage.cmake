# Writes the gzipped man page of PROGRAM from its --help and --version.
# A program that does not answer --version gets VERSION instead, so any
# program that prints its usage for --help has a page.
# INCLUDE, where given, is a help2man include file of sections to add.
# Usage: cmake -DHELP2MAN=... -DPROGRAM=... -DNAME=... -DVERSION=... [-DINCLUDE=FILE.h2m] -DOUTPUT=FILE.1.gz
#        -P MakeManPage.cmake
get_filename_component(page "${OUTPUT}" NAME_WLE)
set(page "${OUTPUT}.tmp/${page}")
file(MAKE_DIRECTORY "${OUTPUT}.tmp")
# The page's date comes from here, not the clock, so builds repeat.
set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
set(include)
if(INCLUDE)
  set(include "--include=${INCLUDE}")
endif()
execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --name "${NAME}" ${include} --output "${page}"
  "${PROGRAM}" RESULT_VARIABLE result ERROR_QUIET)
if(NOT result EQUAL 0)
  execute_process(COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --name "${NAME}" ${include}
    "--version-string=${VERSION}" --output "${page}" "${PROGRAM}" RESULT_VARIABLE result)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man could not make the page of ${PROGRAM}")
endif()
execute_process(COMMAND gzip -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
file(REMOVE_RECURSE "${OUTPUT}.tmp")
