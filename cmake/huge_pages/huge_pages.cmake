# Compilers and linkers on transparent huge pages, where the kernel hands them
# out only on request ("madvise"): a small library preloaded into each compile
# and link asks for them on the compiler's heap (huge_pages_preload.c), and
# malloc asks through its own tunable. The objects are the same. Off by
# default, so that a plain build runs the compilers as they are.
option(PORTLENS_COMPILE_ON_HUGE_PAGES "Run compilers and linkers with their heaps on transparent huge pages" OFF)

set(PORTLENS_THP_MODE_FILE /sys/kernel/mm/transparent_hugepage/enabled)
if(PORTLENS_COMPILE_ON_HUGE_PAGES AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux" AND EXISTS ${PORTLENS_THP_MODE_FILE})
  file(READ ${PORTLENS_THP_MODE_FILE} thp_mode)
  # The preload is built for this machine, also in a cross build.
  find_program(PORTLENS_HOST_CC NAMES cc gcc NO_CMAKE_FIND_ROOT_PATH)
  find_program(PORTLENS_ENV env NO_CMAKE_FIND_ROOT_PATH)
  if(thp_mode MATCHES "\\[madvise\\]" AND PORTLENS_HOST_CC AND PORTLENS_ENV)
    set(preload ${CMAKE_BINARY_DIR}/huge_pages_preload.so)
    execute_process(
      COMMAND ${PORTLENS_HOST_CC} -O2 -shared -fPIC -o ${preload} ${CMAKE_CURRENT_LIST_DIR}/huge_pages_preload.c -ldl
      RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
    if(built EQUAL 0)
      set(launcher ${PORTLENS_ENV} LD_PRELOAD=${preload} GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
      # In front of a launcher given on the command line (ccache, say).
      foreach(lang C CXX)
        set(CMAKE_${lang}_COMPILER_LAUNCHER ${launcher} ${CMAKE_${lang}_COMPILER_LAUNCHER})
        set(CMAKE_${lang}_LINKER_LAUNCHER ${launcher} ${CMAKE_${lang}_LINKER_LAUNCHER})
      endforeach()
      message(STATUS "Compiling on transparent huge pages")
    endif()
  endif()
endif()
