# Unity build: the .cpp files of each library and program compile in batches
# of up to TESSARYN_UNITY_BATCH files, one translation unit per batch, so the
# headers they share are parsed once per batch instead of once per file.
#
# Every target of the project takes part without any line of its own: at the
# end of the configure step tessaryn_plan_unity() walks all targets, and
# cmake/unity_plan.py packs each target's files into batches whose files do
# not define the same file-local names (anonymous-namespace helpers, static
# and const objects, types, macros, gtest test classes) and keeps FLINT's
# headers away from LLVM's. A clash the scan misses does not fail the build:
# the compiler launcher cmake/unity_compile.sh hands a failing batch to
# cmake/unity_compile.py, which compiles it in parts and notes the split.
#
# Opting out: set_target_properties(<target> PROPERTIES TESSARYN_NO_UNITY ON)
# for a whole target, set_source_files_properties(<file> PROPERTIES
# SKIP_UNITY_BUILD_INCLUSION ON) for one file (files with their own compile
# definitions, options or include directories are left out anyway), or
# -DTESSARYN_UNITY=OFF for the whole build.
option(TESSARYN_UNITY "Compile the .cpp files of each target in batches (unity build)" ON)
set(TESSARYN_UNITY_BATCH 16 CACHE STRING "Largest number of .cpp files in one unity batch")

if(TESSARYN_UNITY)
  set(_unity_launcher ${CMAKE_CURRENT_LIST_DIR}/unity_compile.sh)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(PREPEND CMAKE_CXX_COMPILER_LAUNCHER ${_unity_launcher})
  else()
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_unity_launcher})
  endif()
endif()

function(_tessaryn_all_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tessaryn_all_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tessaryn_plan_unity)
  if(NOT TESSARYN_UNITY)
    return()
  endif()
  _tessaryn_all_targets(${PROJECT_SOURCE_DIR} targets)
  set(args "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(opt_out ${t} TESSARYN_NO_UNITY)
    if(opt_out)
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    get_target_property(src_dir ${t} SOURCE_DIR)
    set(files "")
    foreach(s IN LISTS srcs)
      if(s MATCHES "^\\$<" OR NOT s MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      if(IS_ABSOLUTE ${s})
        set(path ${s})
      else()
        set(path ${src_dir}/${s})
      endif()
      set(own "")
      foreach(p SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
        get_source_file_property(v ${path} TARGET_DIRECTORY ${t} ${p})
        if(v)
          set(own 1)
        endif()
      endforeach()
      if(NOT own)
        list(APPEND files ${path})
      endif()
    endforeach()
    list(LENGTH files n)
    if(n LESS 2)
      continue()
    endif()
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    list(APPEND args ${t} ${files} --)
  endforeach()
  set(plan ${CMAKE_BINARY_DIR}/unity_groups.cmake)
  # A change of the planner plans again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/cmake/unity_plan.py)
  execute_process(
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/unity_plan.py ${TESSARYN_UNITY_BATCH} ${plan} ${args}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake/unity_plan.py failed (${rc}); -DTESSARYN_UNITY=OFF builds without batches")
  endif()
  include(${plan})
endfunction()
